import { useState } from 'react';
import { backendClient } from '../../backendClient';
import { Button } from '../../kit/button';
import { Input } from '../../kit/input';

type Message = { kind: 'success' | 'error'; text: string } | null;

export const minPasswordLength = 6;

export function PasswordChangeForm() {
  const [newPassword, setNewPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<Message>(null);

  const change = async () => {
    if (newPassword !== confirmation) return setMessage({ kind: 'error', text: 'Passwörter stimmen nicht überein' });
    if (newPassword.length < minPasswordLength)
      return setMessage({ kind: 'error', text: 'Passwort muss mind. 6 Zeichen haben' });
    setSaving(true);
    setMessage(null);
    try {
      const { error } = await backendClient.auth.updateUser({ password: newPassword });
      if (error) throw error;
      setMessage({ kind: 'success', text: 'Passwort erfolgreich geändert' });
      setNewPassword('');
      setConfirmation('');
    } catch (error) {
      setMessage({ kind: 'error', text: error instanceof Error ? error.message : String(error) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="mt-3 flex flex-col gap-2">
      <Input
        type="password"
        autoComplete="new-password"
        placeholder="Neues Passwort"
        value={newPassword}
        onChange={(e) => setNewPassword(e.target.value)}
      />
      <Input
        type="password"
        autoComplete="new-password"
        placeholder="Bestätigen"
        value={confirmation}
        onChange={(e) => setConfirmation(e.target.value)}
      />
      {message && (
        <p role="status" className={message.kind === 'success' ? 'text-sm text-green-500' : 'text-sm text-red-500'}>
          {message.text}
        </p>
      )}
      <Button variant="secondary" className="w-full" disabled={saving || newPassword === ''} onClick={() => void change()}>
        {saving ? 'Speichere...' : 'Passwort ändern'}
      </Button>
    </div>
  );
}
