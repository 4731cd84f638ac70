import { MainApp } from './views/MainApp';
import { RecordingIndicator } from './views/RecordingIndicator';

// Both windows load the same page; only the path tells them apart.
export function WindowRouter({ pathname }: { pathname: string }) {
  return pathname === '/recording-indicator' ? <RecordingIndicator /> : <MainApp />;
}
