import { MainApp } from './views/main/MainApp';
import { RecordingIndicator } from './views/indicator/RecordingIndicator';

// Both windows load the same page; only the exact path tells them apart.
export function WindowRouter({ pathname }: { pathname: string }) {
  return pathname === '/recording-indicator' ? <RecordingIndicator /> : <MainApp />;
}
