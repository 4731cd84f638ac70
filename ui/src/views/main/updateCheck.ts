import { invoke, openChannel } from '../../bridge';

interface UpdateRecord {
  rid: number;
  version: string;
  body?: string | null;
}

interface DownloadMessage {
  event?: string;
  data?: { contentLength?: number; chunkLength?: number };
}

function log(msg: string) {
  // The native side drops these; a failed send must not end the check.
  invoke('log_msg', { msg }).catch(() => {});
}

function logProgress(message: unknown) {
  const { event, data } = (message ?? {}) as DownloadMessage;
  if (event === 'Started') log('Download started: ' + data?.contentLength + ' bytes');
  else if (event === 'Progress') log('Download progress: ' + data?.chunkLength + ' bytes');
  else if (event === 'Finished') log('Download finished');
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Runs once per page load; resolves when the check has ended, whatever the outcome.
export async function runUpdateCheck(): Promise<void> {
  try {
    await invoke('log_msg', { msg: 'Checking for updates...' });
    const update = await invoke<UpdateRecord | null>('plugin:updater|check');
    if (update === null || update === undefined) {
      await invoke('log_msg', { msg: 'No updates available.' });
      return;
    }
    await invoke('log_msg', { msg: 'Update available: ' + update.version });
    const accepted = await invoke<boolean>('plugin:dialog|ask', {
      message: 'Update to ' + update.version + ' is available!\n\nRelease notes: ' + update.body,
      title: 'Update Available',
      kind: 'info',
      yesButtonLabel: 'Update',
      noButtonLabel: 'Cancel',
    });
    if (accepted !== true) {
      await invoke('log_msg', { msg: 'User rejected update.' });
      return;
    }
    await invoke('log_msg', { msg: 'User accepted update. Starting download...' });
    const channel = openChannel(logProgress);
    try {
      await invoke('plugin:updater|download_and_install', { onEvent: channel.id, rid: update.rid });
    } finally {
      channel.close();
    }
    await invoke('log_msg', { msg: 'Download complete. Installing and exiting...' });
    await invoke('plugin:process|exit', { code: 0 });
  } catch (error) {
    console.error('Failed to check for updates:', error);
    log('Update check failed: ' + errorText(error));
  }
}
