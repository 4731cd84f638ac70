import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Mic, RefreshCw } from 'lucide-react';
import { invoke } from '../../bridge';
import { Button } from '../../kit/button';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../kit/select';
import { mergeClassNames } from '../../lib/mergeClassNames';
import { ShortcutCapture } from './shortcutCapture';
import {
  defaultLetter,
  defaultShortcut,
  getCurrentShortcut,
  shortcutLabel,
  updateShortcut,
  type IndicatorPosition,
  type InputDevice,
  type ShortcutAction,
} from './settingsCommands';

const positions: { value: IndicatorPosition; label: string }[] = [
  { value: 'top-left', label: '↖ Oben Links' },
  { value: 'top-right', label: '↗ Oben Rechts' },
  { value: 'bottom-left', label: '↙ Unten Links' },
  { value: 'bottom-right', label: '↘ Unten Rechts' },
];

const refusedKeyMessage =
  'Diese Taste geht nicht als Shortcut. Möglich sind Buchstaben, Ziffern, Leertaste, Enter und F1 bis F12, ' +
  'mit Strg, Alt, Shift oder Super, aber ohne AltGr. Esc bricht ab.';

function SettingsCard({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} className="flex flex-col gap-4 rounded-xl border bg-card/50 p-4">
      {children}
    </div>
  );
}

export function AdvancedSettingsPanel() {
  const [labels, setLabels] = useState<Record<ShortcutAction, string>>({ record: 'Loading...', translate: 'Loading...' });
  const [target, setTarget] = useState<ShortcutAction | null>(null);
  // The capture target whose last key was refused, for the message under its buttons.
  const [refusedIn, setRefusedIn] = useState<ShortcutAction | null>(null);
  const [position, setPosition] = useState<IndicatorPosition>('top-left');
  const [devices, setDevices] = useState<InputDevice[]>([]);
  const [selectedDevice, setSelectedDevice] = useState('default');
  const [devicesLoading, setDevicesLoading] = useState(false);
  const [modifierWord, setModifierWord] = useState('Alt');
  const modifierRef = useRef('Alt');

  const loadLabels = useCallback(async (word: string) => {
    try {
      const record = await getCurrentShortcut('record');
      setLabels((l) => ({ ...l, record: shortcutLabel(record, word, 'record') }));
      const translate = await getCurrentShortcut('translate');
      setLabels((l) => ({ ...l, translate: shortcutLabel(translate, word, 'translate') }));
    } catch (error) {
      console.error('Failed to load shortcuts:', error);
    }
  }, []);

  // What the app has in force: read at the start and again after a refused change, since a
  // refused save may still leave the new value in force for this run.
  const loadPosition = useCallback(
    () =>
      invoke<IndicatorPosition>('get_indicator_position').then(setPosition, (error: unknown) =>
        console.error('Failed to load indicator position:', error),
      ),
    [],
  );
  const loadSelectedDevice = useCallback(async () => {
    const selected = await invoke<unknown>('get_selected_input_device');
    if (typeof selected !== 'string') throw new Error('selected device is not a name');
    setSelectedDevice(selected);
  }, []);

  const loadDevices = useCallback(async () => {
    setDevicesLoading(true);
    try {
      // An answer of another shape would leave the field without items to draw.
      const list = await invoke<unknown>('get_input_devices');
      if (!Array.isArray(list)) throw new Error('device list is not a list');
      setDevices(list.filter((d): d is InputDevice => typeof d?.name === 'string'));
      await loadSelectedDevice();
    } catch (error) {
      console.error('Failed to load input devices:', error);
    } finally {
      setDevicesLoading(false);
    }
  }, [loadSelectedDevice]);

  useEffect(() => {
    void loadPosition();
    void loadDevices();
    void (async () => {
      let word = 'Alt';
      try {
        word = await invoke<string>('get_platform_modifier_label');
      } catch {
        // The default labels then name the common word.
      }
      modifierRef.current = word;
      setModifierWord(word);
      await loadLabels(word);
    })();
  }, [loadPosition, loadDevices, loadLabels]);

  const changeShortcut = useCallback(
    async (action: ShortcutAction, text: string) => {
      try {
        await updateShortcut(action, text);
      } catch (error) {
        // A refused save still leaves the new text in force for this run: the labels are read
        // again either way, so the sheet shows what the native side now holds.
        console.error('Failed to update shortcut:', error);
      }
      await loadLabels(modifierRef.current);
      window.dispatchEvent(new Event('shortcut-updated'));
    },
    [loadLabels],
  );

  useEffect(() => {
    setRefusedIn(null);
    if (target === null) return;
    const capture = new ShortcutCapture();
    // Taken before the sheet's own handlers (its Escape, its focus trap's Tab) see the key.
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      const step = capture.keyDown(event);
      if (step.kind === 'wait') return;
      // A key no shortcut text can name: the shortcut stays, the capture waits for another.
      if (step.kind === 'refused') return setRefusedIn(target);
      setTarget(null);
      if (step.kind === 'shortcut') void changeShortcut(target, step.text);
    };
    const onKeyUp = (event: KeyboardEvent) => capture.keyUp(event);
    const onBlur = () => capture.forgetHeldKeys();
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
      window.removeEventListener('blur', onBlur);
    };
  }, [target, changeShortcut]);

  const chooseDevice = async (device: string) => {
    try {
      await invoke('set_input_device', { device });
      setSelectedDevice(device);
    } catch (error) {
      console.error('Failed to update input device:', error);
      await loadSelectedDevice().catch((readError: unknown) =>
        console.error('Failed to load input devices:', readError),
      );
    }
  };

  const choosePosition = async (value: IndicatorPosition) => {
    try {
      await invoke('set_indicator_position', { position: value });
      setPosition(value);
    } catch (error) {
      console.error('Failed to update indicator position:', error);
      await loadPosition();
    }
  };

  // A stored device that is not connected now is still listed, so the field names it.
  const unlisted = selectedDevice !== 'default' && !devices.some((d) => d.name === selectedDevice);

  const shortcutCard = (action: ShortcutAction, title: string) => {
    const label = labels[action];
    const capturing = target === action;
    const captureVariant = label.includes('Custom') ? 'default' : capturing ? 'destructive' : 'outline';
    return (
      <SettingsCard testId={`shortcut-${action}`}>
        <h3 className="font-semibold">{title}</h3>
        <div className="flex flex-wrap gap-2">
          <Button
            variant={label.includes('Standard') ? 'default' : 'outline'}
            onClick={() => void changeShortcut(action, defaultShortcut)}
          >
            {`Standard (${modifierWord}+${defaultLetter[action]})`}
          </Button>
          <Button variant={captureVariant} onClick={() => setTarget(capturing ? null : action)}>
            {capturing ? 'Taste drücken...' : 'Eigener Shortcut'}
          </Button>
        </div>
        {capturing && refusedIn === action && (
          <p role="alert" className="text-sm text-destructive">
            {refusedKeyMessage}
          </p>
        )}
        <p className="text-sm text-muted-foreground">Aktuell: {label}</p>
      </SettingsCard>
    );
  };

  return (
    <div className="flex flex-col gap-6 pb-8">
      <SettingsCard>
        <div className="flex items-center justify-between">
          <h3 className="flex items-center gap-2 font-semibold">
            <Mic className="h-4 w-4" />
            Mikrofon
          </h3>
          <Button
            variant="ghost"
            size="icon"
            className="h-8 w-8"
            aria-label="Geräte neu laden"
            disabled={devicesLoading}
            onClick={() => void loadDevices()}
          >
            <RefreshCw className={mergeClassNames('h-4 w-4', devicesLoading && 'animate-spin')} />
          </Button>
        </div>
        <Select value={selectedDevice} onValueChange={(v) => void chooseDevice(v)} disabled={devicesLoading}>
          <SelectTrigger className="w-full" aria-label="Mikrofon">
            <SelectValue placeholder="Mikrofon wählen..." />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="default">Standard (Systemeinstellung)</SelectItem>
            {devices.map((d) => (
              <SelectItem key={d.name} value={d.name}>
                {d.is_default ? `${d.name} (Aktuell)` : d.name}
              </SelectItem>
            ))}
            {unlisted && <SelectItem value={selectedDevice}>{selectedDevice}</SelectItem>}
          </SelectContent>
        </Select>
        <p className="text-sm text-muted-foreground">Wähle das Mikrofon, das für Aufnahmen verwendet werden soll.</p>
      </SettingsCard>
      {shortcutCard('record', 'Aufnahme (Deutsch)')}
      {shortcutCard('translate', 'Übersetzung (Englisch)')}
      <SettingsCard>
        <h3 className="font-semibold">Aufnahme-Indikator Position</h3>
        <div className="grid grid-cols-2 gap-2">
          {positions.map((p) => (
            <Button key={p.value} variant={position === p.value ? 'default' : 'outline'} onClick={() => void choosePosition(p.value)}>
              {p.label}
            </Button>
          ))}
        </div>
        <p className="text-sm text-muted-foreground">
          Der Equalizer-Indikator zeigt während der Aufnahme an, dass quillo aktiv ist.
        </p>
      </SettingsCard>
    </div>
  );
}
