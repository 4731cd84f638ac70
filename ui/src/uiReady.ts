import { invoke, isNativeApp } from './bridge';

// Tells the native side that the page's script runs; outside the app there is no one to tell.
export async function reportUiReady(pathname: string): Promise<void> {
  if (!isNativeApp()) return;
  await invoke('log_msg', { msg: 'ui ready: ' + pathname });
}
