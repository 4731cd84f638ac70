import { Settings } from 'lucide-react';
import { invoke } from '../../bridge';
import { Button } from '../../kit/button';
import { websiteUrl } from '../../settings';
import { BlockingOverlay } from './BlockingOverlay';

const builtInMessage =
  'This version of quillo is no longer supported. Please download the latest version to continue.';

export function UpdateRequiredOverlay({ message }: { message: string }) {
  return (
    <BlockingOverlay label="Update Required">
      <div className="mx-auto mb-4 flex h-16 w-16 items-center justify-center rounded-full bg-destructive">
        <Settings className="h-8 w-8 text-destructive-foreground" />
      </div>
      <h2 className="mb-2 text-2xl font-semibold">Update Required</h2>
      <p className="mb-6 text-sm text-muted-foreground">{message || builtInMessage}</p>
      <Button
        size="lg"
        className="w-full"
        onClick={() => invoke('open_url', { url: websiteUrl }).catch((e: unknown) => console.error('Failed to open url:', e))}
      >
        Download Update
      </Button>
    </BlockingOverlay>
  );
}
