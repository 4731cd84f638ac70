import type { Session } from '@supabase/supabase-js';

// Places that the settings, account, feedback and legal views fill. Until they exist the
// sheets open empty and the footer shows no feedback or legal entries.

export function SettingsTabs() {
  return null;
}

export function AccountPanel(_: { session: Session }) {
  return null;
}

export function FeedbackDialog(_: { open: boolean; onOpenChange: (open: boolean) => void; userId: string }) {
  return null;
}

export function LegalSheet() {
  return null;
}
