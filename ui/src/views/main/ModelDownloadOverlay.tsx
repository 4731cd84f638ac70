import { useEffect, useRef, useState } from 'react';
import { Download } from 'lucide-react';
import { invoke, listen } from '../../bridge';
import { Progress } from '../../kit/progress';
import { BlockingOverlay } from './BlockingOverlay';
import { formatPercent } from './format';

export function ModelDownloadOverlay({ enabled = true, onComplete }: { enabled?: boolean; onComplete: () => void }) {
  const [checking, setChecking] = useState(true);
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState('');
  const started = useRef(false);
  const complete = useRef(onComplete);
  complete.current = onComplete;

  useEffect(() => {
    if (!enabled || started.current) return;
    started.current = true;

    const download = async () => {
      setDownloading(true);
      let unlisten: (() => Promise<void>) | undefined;
      try {
        unlisten = await listen<unknown>('model-download-progress', ({ payload }) => {
          if (typeof payload === 'number' && Number.isFinite(payload)) setProgress(payload);
        });
        await invoke('download_model');
      } catch (e) {
        unlisten?.().catch(() => {});
        console.error('Download failed:', e);
        setError('Failed to download AI model. Please check your internet connection.');
        setDownloading(false);
        return;
      }
      // The model is on disk: a listener that cannot be removed must not block the app.
      await unlisten().catch((e: unknown) => console.error('Failed to stop listening to download progress:', e));
      complete.current();
    };

    invoke<boolean>('check_model_status').then(
      (present) => {
        if (present === true) return complete.current();
        setChecking(false);
        return download();
      },
      (e: unknown) => {
        console.error('Failed to check model:', e);
        setError('Failed to check AI model status.');
        setChecking(false);
      },
    );
  }, [enabled]);

  if (checking && !error) return null;
  if (!downloading && !error) return null;

  return (
    <BlockingOverlay label="Downloading AI Model">
      <div className="mx-auto mb-4 flex h-16 w-16 items-center justify-center rounded-full bg-primary">
        <Download className="h-8 w-8 text-primary-foreground" />
      </div>
      <h2 className="mb-2 text-2xl font-semibold">Downloading AI Model</h2>
      <p className="mb-6 text-sm text-muted-foreground">
        Wir müssen das Spracherkennungsmodell herunterladen (ca. 1,5 GB). Dies ist nur einmal erforderlich.
      </p>
      {error ? (
        <p className="text-sm text-destructive" role="alert">
          {error}
        </p>
      ) : (
        <div>
          <Progress value={progress} className="h-2" aria-label="Download-Fortschritt" />
          <p className="mt-2 text-right text-sm text-muted-foreground" data-testid="download-percent">
            {formatPercent(progress)}
          </p>
        </div>
      )}
    </BlockingOverlay>
  );
}
