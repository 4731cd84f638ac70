import { useEffect, useRef, useState } from 'react';
import { subscribe } from '../../bridge';
import { mergeClassNames } from '../../lib/mergeClassNames';
import { barHeightPercent, barOpacity, barsFrom, initialBars, pushLevel, scaleLevel } from './indicatorBars';

const colours = {
  standard: { bar: 'bg-red-500', busy: 'text-red-400 border-red-400', shadow: 'shadow-[0_20px_25px_-5px_rgba(239,68,68,0.5),0_8px_10px_-6px_rgba(239,68,68,0.5)]' },
  translation: { bar: 'bg-blue-500', busy: 'text-blue-400 border-blue-400', shadow: 'shadow-[0_20px_25px_-5px_rgba(59,130,246,0.5),0_8px_10px_-6px_rgba(59,130,246,0.5)]' },
};

const busyLabels: Record<string, string> = { optimizing: 'Optimieren', translating: 'Übersetzen' };

export function RecordingIndicator({ random = Math.random }: { random?: () => number }) {
  const [translation, setTranslation] = useState(false);
  const [status, setStatus] = useState<unknown>('recording');
  const [bars, setBars] = useState(initialBars);
  const buffer = useRef<number[]>([]);
  const statusRef = useRef<unknown>('recording');

  useEffect(() => {
    const stops = [
      subscribe<unknown>('recording-mode', ({ payload }) => setTranslation(payload === 'translation')),
      subscribe<unknown>('indicator-status', ({ payload }) => {
        statusRef.current = payload;
        setStatus(payload);
      }),
      subscribe<unknown>('audio-level', ({ payload }) => {
        if (statusRef.current !== 'recording') return;
        if (typeof payload !== 'number' || !Number.isFinite(payload)) return;
        buffer.current = pushLevel(buffer.current, scaleLevel(payload));
        setBars(barsFrom(buffer.current, random));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [random]);

  const colour = translation ? colours.translation : colours.standard;
  const busyLabel = typeof status === 'string' ? busyLabels[status] : undefined;

  return (
    <div className="flex h-screen w-full items-center justify-center p-2" role="status" aria-label="recording indicator">
      <div
        data-testid="indicator-box"
        className={mergeClassNames(
          'flex h-10 w-full items-center rounded-xl bg-black/90 backdrop-blur-sm',
          busyLabel ? 'justify-center gap-2 px-3' : 'items-end justify-center gap-[3px] px-2 py-1.5',
          colour.shadow,
        )}
      >
        {busyLabel ? (
          <>
            <div
              data-testid="indicator-spinner"
              className={mergeClassNames('h-4 w-4 shrink-0 animate-spin rounded-full border-2', colour.busy, 'border-t-transparent')}
            />
            <span className={mergeClassNames('whitespace-nowrap text-xs font-medium', colour.busy)}>{busyLabel}</span>
          </>
        ) : (
          bars.map((value, k) => (
            <div
              key={k}
              data-testid="indicator-bar"
              className={mergeClassNames('w-[5px] rounded-full transition-all duration-75', colour.bar)}
              style={{ height: `${barHeightPercent(value)}%`, opacity: barOpacity(value) }}
            />
          ))
        )}
      </div>
    </div>
  );
}
