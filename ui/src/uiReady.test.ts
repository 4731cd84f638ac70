import { afterEach, expect, it } from 'vitest';
import { reportUiReady } from './uiReady';
import { installFakeBridge, removeFakeBridge } from './testing/fakeBridge';

afterEach(removeFakeBridge);

it('logs the page path through the bridge inside the app', async () => {
  const { bridge } = installFakeBridge(async () => null);
  await reportUiReady('/recording-indicator');
  expect(bridge.invoke).toHaveBeenCalledExactlyOnceWith('log_msg', { msg: 'ui ready: /recording-indicator' });
});

it('does nothing outside the app', async () => {
  await expect(reportUiReady('/')).resolves.toBeUndefined();
});

it('passes a failed log call on to the caller', async () => {
  installFakeBridge(() => Promise.reject('bridge closed'));
  await expect(reportUiReady('/')).rejects.toBe('bridge closed');
});
