// The views that fill the main window's sheets, footer and dialogs.
export { SettingsTabs } from '../settings/SettingsTabs';
export { AccountPanel } from '../account/AccountPanel';
export { FeedbackDialog } from '../account/FeedbackDialog';
export { LegalSheet } from '../account/LegalSheet';
