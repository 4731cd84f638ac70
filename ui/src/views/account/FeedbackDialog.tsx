import { useEffect, useState } from 'react';
import { Loader2, Send } from 'lucide-react';
import { backendClient } from '../../backendClient';
import { invoke } from '../../bridge';
import { Button } from '../../kit/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../kit/dialog';
import { Textarea } from '../../kit/textarea';
import { mergeClassNames } from '../../lib/mergeClassNames';

type FeedbackType = 'bug' | 'feature' | 'other';

const types: { value: FeedbackType; label: string }[] = [
  { value: 'bug', label: '🐛 Bug' },
  { value: 'feature', label: '✨ Feature' },
  { value: 'other', label: '📝 Sonstiges' },
];

export function FeedbackDialog({
  open,
  onOpenChange,
  userId,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  userId: string;
}) {
  const [type, setType] = useState<FeedbackType>('bug');
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);
  const [appVersion, setAppVersion] = useState('unknown');

  useEffect(() => {
    invoke<string>('plugin:app|version').then(setAppVersion, () => {});
  }, []);

  const send = async () => {
    if (message.trim() === '') return;
    setSending(true);
    try {
      const { error } = await backendClient.from('feedback').insert({
        user_id: userId,
        type,
        message,
        context: {
          app_version: appVersion,
          user_agent: navigator.userAgent,
          platform: navigator.platform,
          language: navigator.language,
        },
      });
      if (error) throw error;
      onOpenChange(false);
      setMessage('');
      setType('bug');
    } catch (error) {
      console.error('Error submitting feedback:', error);
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="bg-slate-900 text-white sm:max-w-[425px]">
        <DialogHeader>
          <DialogTitle>Feedback senden</DialogTitle>
          <DialogDescription>Hast du einen Bug gefunden oder eine Idee? Erzähl uns davon!</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-4">
          <div className="flex flex-col gap-2">
            <span className="text-sm font-medium">Art des Feedbacks</span>
            <div className="flex gap-2">
              {types.map((t) => (
                <Button
                  key={t.value}
                  type="button"
                  size="sm"
                  variant="outline"
                  aria-pressed={type === t.value}
                  className={mergeClassNames(type === t.value && 'border-primary bg-primary text-primary-foreground')}
                  onClick={() => setType(t.value)}
                >
                  {t.label}
                </Button>
              ))}
            </div>
          </div>
          <label className="flex flex-col gap-2">
            <span className="text-sm font-medium">Deine Nachricht</span>
            <Textarea
              className="h-32"
              placeholder="Beschreibe das Problem oder deine Idee..."
              value={message}
              onChange={(e) => setMessage(e.target.value)}
            />
          </label>
        </div>
        <DialogFooter>
          <Button disabled={sending || message.trim() === ''} onClick={() => void send()}>
            {sending ? <Loader2 className="mr-2 h-4 w-4 animate-spin" /> : <Send className="mr-2 h-4 w-4" />}
            {sending ? 'Senden...' : 'Absenden'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
