import { useCallback, useEffect, useRef, useState } from 'react';
import { motion } from 'framer-motion';
import { AlertCircle, CheckCircle2, Loader2, Mic } from 'lucide-react';
import { invoke } from '../../bridge';
import { mergeClassNames } from '../../lib/mergeClassNames';
import type { RecordingStatus } from './recordingStatus';
import { defaultLabelFrom, fallbackDefaultLabel, hintFrom } from './shortcutHint';
import { useRecordingEvents } from './useRecordingEvents';

const look: Record<
  RecordingStatus,
  { badge: string; icon: string; heading: string; headingClass: string; Icon: typeof Mic }
> = {
  idle: {
    badge: 'border-white/10 bg-slate-900/50 shadow-2xl',
    icon: 'text-slate-500',
    heading: 'Bereit',
    headingClass: 'text-foreground',
    Icon: Mic,
  },
  recording: {
    badge: 'border-red-500 bg-red-500/10 shadow-[0_0_30px_-5px_rgba(239,68,68,0.3)]',
    icon: 'text-red-500 animate-pulse',
    heading: 'Höre zu...',
    headingClass: 'text-red-500',
    Icon: Mic,
  },
  processing: {
    badge: 'border-violet-500 bg-slate-900/50 shadow-[0_0_30px_-5px_rgba(139,92,246,0.3)]',
    icon: 'text-violet-500 animate-spin',
    heading: 'Veredele Text...',
    headingClass: 'text-violet-400',
    Icon: Loader2,
  },
  finished: {
    badge: 'border-green-500 bg-slate-900/50 shadow-[0_0_30px_-5px_rgba(34,197,94,0.3)]',
    icon: 'text-green-500',
    heading: 'Fertig',
    headingClass: 'text-green-500',
    Icon: CheckCircle2,
  },
  error: {
    badge: 'border-red-500 bg-red-500/10 shadow-[0_0_30px_-5px_rgba(239,68,68,0.3)]',
    icon: 'text-red-500',
    heading: 'Fehler',
    headingClass: 'text-foreground',
    Icon: AlertCircle,
  },
};

function lineUnder(status: RecordingStatus, hint: string, error: string | null): string {
  if (status === 'idle') return 'Drücke ' + hint + ' zum Starten';
  if (status === 'finished') return 'Text eingefügt';
  if (status === 'error') return error ?? '';
  return '...';
}

export function RecordingStatusPanel() {
  const { status, error, history } = useRecordingEvents();
  const [hint, setHint] = useState('Loading...');
  const defaultLabel = useRef(fallbackDefaultLabel);

  const refreshHint = useCallback(() => {
    invoke('get_current_shortcut', { action: 'record' }).then(
      (answer) => setHint(hintFrom(answer, defaultLabel.current)),
      () => setHint('Shortcut'),
    );
  }, []);

  useEffect(() => {
    invoke<string>('get_platform_modifier_label')
      .then(
        (modifier) => {
          defaultLabel.current = typeof modifier === 'string' ? defaultLabelFrom(modifier) : fallbackDefaultLabel;
        },
        () => {
          defaultLabel.current = fallbackDefaultLabel;
        },
      )
      .then(refreshHint);
    window.addEventListener('focus', refreshHint);
    window.addEventListener('shortcut-updated', refreshHint);
    return () => {
      window.removeEventListener('focus', refreshHint);
      window.removeEventListener('shortcut-updated', refreshHint);
    };
  }, [refreshHint]);

  const { badge, icon, heading, headingClass, Icon } = look[status];
  const recording = status === 'recording';

  return (
    <section className="flex flex-col items-center gap-8 py-8" aria-label="Status" data-status={status}>
      <div className={mergeClassNames('relative transition-transform duration-500', recording && 'scale-110')}>
        <div
          className={mergeClassNames(
            'absolute inset-0 rounded-full bg-primary/20 blur-xl transition-all duration-500',
            recording ? 'scale-150 animate-glow opacity-100' : 'scale-100 opacity-0',
          )}
        />
        {recording && (
          <>
            <div className="absolute inset-0 rounded-full border border-primary/30 animate-ring" />
            <div className="absolute inset-0 rounded-full border border-primary/20 animate-ring [animation-delay:0.5s]" />
          </>
        )}
        <div
          data-testid="status-badge"
          className={mergeClassNames(
            'relative flex h-32 w-32 items-center justify-center rounded-full border-4 backdrop-blur-xl transition-colors duration-300',
            badge,
          )}
        >
          <Icon size={48} className={icon} aria-hidden />
        </div>
      </div>
      <div className="text-center">
        <h2 className={mergeClassNames('text-2xl font-bold', headingClass)}>{heading}</h2>
        <p className="text-sm text-muted-foreground">{lineUnder(status, hint, error)}</p>
      </div>
      {history.length > 0 && (
        <motion.div
          initial={{ opacity: 0, y: 16 }}
          animate={{ opacity: 1, y: 0 }}
          transition={{ duration: 0.5 }}
          className="w-full max-w-md rounded-xl border border-[hsl(217.2_32.6%_17.5%/0.25)] bg-card/50 p-4 backdrop-blur-sm"
        >
          <p className="italic text-foreground/80" data-testid="newest-text">
            &quot;{history[0]}&quot;
          </p>
        </motion.div>
      )}
    </section>
  );
}
