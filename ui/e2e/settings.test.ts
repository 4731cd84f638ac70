import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, openPage, setAnswer, type Answers } from './harness';
import { knownSession, standInPath, standInPresent, useStandInSession } from './standIn';

const title = standInPresent ? 'settings sheet in the browser' : `skipped: no backend stand-in at ${standInPath}`;

describe.skipIf(!standInPresent)(title, () => {
  const env = useStandInSession();

  async function advancedTab(answers: Answers = {}) {
    const page = await openPage(env.browser.context, env.site.origin + '/', {
      session: await knownSession(env.backend.origin),
      answers: {
        check_model_status: { resolve: true },
        get_platform_modifier_label: { resolve: 'Option' },
        get_current_shortcut: { resolve: 'Default' },
        ...answers,
      },
    });
    await page.getByRole('button', { name: 'Einstellungen' }).click();
    await page.getByRole('tab', { name: 'Erweitert' }).click();
    return page;
  }

  const argsOf = async (page: Page, cmd: string) => (await calls(page)).filter((c) => c.cmd === cmd).map((c) => c.args);

  it('sends the chosen microphone and shows it; a refused choice shows the one in force', async () => {
    const page = await advancedTab({
      get_input_devices: { resolve: [{ name: 'USB Mikro', is_default: false }, { name: 'Headset', is_default: true }] },
      get_selected_input_device: { resolve: 'default' },
    });
    const field = page.getByRole('combobox', { name: 'Mikrofon' });
    await expect.poll(() => field.textContent()).toBe('Standard (Systemeinstellung)');
    await field.click();
    await page.getByRole('option', { name: 'USB Mikro' }).click();
    await expect.poll(() => argsOf(page, 'set_input_device')).toEqual([{ device: 'USB Mikro' }]);
    await expect.poll(() => field.textContent()).toBe('USB Mikro');

    // The app holds the one chosen before, and answers so when the sheet reads it back.
    await setAnswer(page, 'get_selected_input_device', { resolve: 'USB Mikro' });
    await setAnswer(page, 'set_input_device', { reject: 'Gerät belegt' });
    await field.click();
    await page.getByRole('option', { name: 'Headset (Aktuell)' }).click();
    await expect.poll(() => page.console).toContain('Failed to update input device: Gerät belegt');
    expect(await field.textContent()).toBe('USB Mikro');

    await setAnswer(page, 'set_input_device', { resolve: null });
    await field.click();
    await page.getByRole('option', { name: 'Standard (Systemeinstellung)' }).click();
    await expect.poll(() => field.textContent()).toBe('Standard (Systemeinstellung)');
    expect(await argsOf(page, 'set_input_device')).toEqual([{ device: 'USB Mikro' }, { device: 'Headset' }, { device: 'default' }]);
  });

  it('ends a capture on Escape and refuses Tab, keeping the sheet open and the focus in place', async () => {
    const page = await advancedTab();
    const sheet = page.getByRole('dialog', { name: 'Einstellungen' });
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? null);

    await page.getByTestId('shortcut-record').getByRole('button', { name: 'Eigener Shortcut' }).click();
    await page.getByRole('button', { name: 'Taste drücken...' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Taste drücken...' }).waitFor({ state: 'detached' });
    expect(await sheet.isVisible()).toBe(true);
    expect(await focused()).toBe('Eigener Shortcut');

    // At the sheet's last element its focus trap would send a Tab round to the first one.
    await page.getByTestId('shortcut-translate').getByRole('button', { name: 'Eigener Shortcut' }).click();
    await sheet.getByRole('button', { name: 'Close' }).focus();
    await page.keyboard.press('Tab');
    await page.getByTestId('shortcut-translate').getByRole('alert').waitFor();
    expect(await focused()).toBe('Close');
    expect(await sheet.isVisible()).toBe(true);
    // Still capturing: the next key that a shortcut can name is taken, by its position.
    await page.keyboard.press('Control+Digit5');
    await expect.poll(() => argsOf(page, 'update_shortcut')).toEqual([{ action: 'translate', shortcutStr: 'Control+5' }]);

    // Without a capture the keys are the sheet's again.
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    expect((await argsOf(page, 'update_shortcut')).length).toBe(1);
  });
});
