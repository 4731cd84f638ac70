import type { Session } from '@supabase/supabase-js';

export { SettingsTabs } from '../settings/SettingsTabs';

// Places that the account, feedback and legal views fill. Until they exist the profile
// sheet opens empty and the footer shows no feedback or legal entries.

export function AccountPanel(_: { session: Session }) {
  return null;
}

export function FeedbackDialog(_: { open: boolean; onOpenChange: (open: boolean) => void; userId: string }) {
  return null;
}

export function LegalSheet() {
  return null;
}
