import { Save, X } from 'lucide-react';
import { Button } from '../../kit/button';
import { Textarea } from '../../kit/textarea';
import { mergeClassNames } from '../../lib/mergeClassNames';

// The editor of one transcript, shared by the last-result card and the history list.
export function EditBox({
  value,
  onChange,
  onCancel,
  onSave,
  className,
}: {
  value: string;
  onChange: (text: string) => void;
  onCancel: () => void;
  onSave: () => void;
  className?: string;
}) {
  return (
    <div className="flex flex-col gap-2">
      <Textarea
        aria-label="Text bearbeiten"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className={mergeClassNames('min-h-[80px]', className)}
        autoFocus
      />
      <div className="flex justify-end gap-2">
        <Button size="sm" variant="ghost" onClick={onCancel} aria-label="Abbrechen">
          <X className="h-4 w-4" />
        </Button>
        <Button size="sm" onClick={onSave}>
          <Save className="h-4 w-4" /> Speichern
        </Button>
      </div>
    </div>
  );
}
