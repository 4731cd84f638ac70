import { useEffect, useState } from 'react';
import type { Session } from '@supabase/supabase-js';
import { MessageSquare, Settings } from 'lucide-react';
import { backendClient } from '../../backendClient';
import { keepSessionFresh } from '../../keepSessionFresh';
import { invoke, subscribe } from '../../bridge';
import { useIsNativeApp } from '../../hooks/useIsNativeApp';
import { Avatar, AvatarFallback, AvatarImage } from '../../kit/avatar';
import { Button } from '../../kit/button';
import { Sheet, SheetContent, SheetHeader, SheetTitle, SheetTrigger } from '../../kit/sheet';
import { builtInVersion, websiteDomain } from '../../settings';
import { LastTranscriptionCard } from '../history/LastTranscriptionCard';
import { RecordingStatusPanel } from '../status/RecordingStatusPanel';
import { AnimatedBackground } from './AnimatedBackground';
import { initialsOf } from './format';
import { LoginScreen } from './LoginScreen';
import { ModelDownloadOverlay } from './ModelDownloadOverlay';
import { AccountPanel, FeedbackDialog, LegalSheet, SettingsTabs } from './slots';
import { UpdateRequiredOverlay } from './UpdateRequiredOverlay';
import { endRefusedSession } from './sessionCheck';
import { runUpdateCheck } from './updateCheck';

const sheetWidth = 'w-[300px] sm:w-[400px] bg-card';

// Once per page load, also when the view is mounted again.
let updateCheck: Promise<void> | undefined;

export function MainApp() {
  const native = useIsNativeApp();
  const [session, setSession] = useState<Session | null>(null);
  const [loading, setLoading] = useState(true);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [updateRequired, setUpdateRequired] = useState(false);
  const [updateMessage, setUpdateMessage] = useState('');
  const [modelReady, setModelReady] = useState(false);
  const [appVersion, setAppVersion] = useState(builtInVersion);
  const [updateCheckDone, setUpdateCheckDone] = useState(false);

  useEffect(() => {
    let mounted = true;
    backendClient.auth.getSession().then(
      ({ data }) => {
        if (!mounted) return;
        setSession(data.session);
        setLoading(false);
      },
      (error: unknown) => {
        console.error('Failed to read session:', error);
        if (mounted) setLoading(false);
      },
    );
    endRefusedSession(backendClient).catch((error: unknown) => console.error('Failed to check session:', error));
    const { data } = backendClient.auth.onAuthStateChange((_event, next) => setSession(next));
    return () => {
      mounted = false;
      data.subscription.unsubscribe();
    };
  }, []);

  // The hidden settings window keeps the session fresh for the native side's dictations.
  useEffect(() => (native ? keepSessionFresh(backendClient) : undefined), [native]);

  const token = session?.access_token ?? null;
  useEffect(() => {
    if (!native) return;
    if (token) {
      invoke('set_auth_token', { token }).catch((e: unknown) => console.error('Failed to sync token:', e));
    } else {
      invoke('set_auth_token', { token: null }).catch((e: unknown) => console.error('Failed to clear token:', e));
    }
  }, [native, token]);

  useEffect(() => {
    if (!native) return;
    let mounted = true;
    invoke<string>('plugin:app|version').then(
      (version) => {
        if (mounted && typeof version === 'string') setAppVersion(version);
      },
      (e: unknown) => console.error('Failed to get app version:', e),
    );
    updateCheck ??= runUpdateCheck();
    updateCheck.then(() => {
      if (mounted) setUpdateCheckDone(true);
    });
    const stop = subscribe<unknown>('app-update-required', ({ payload }) => {
      setUpdateMessage(typeof payload === 'string' ? payload : '');
      setUpdateRequired(true);
    });
    return () => {
      mounted = false;
      stop();
    };
  }, [native]);

  if (loading) {
    return <div className="flex h-screen items-center justify-center text-muted-foreground">Loading...</div>;
  }
  if (!session) return <LoginScreen />;

  const user = session.user;
  const avatarUrl = typeof user.user_metadata?.avatar_url === 'string' ? user.user_metadata.avatar_url : undefined;

  return (
    <div className="relative flex min-h-screen flex-col overflow-hidden bg-background p-6">
      <div className="pointer-events-none absolute left-1/2 top-0 h-[400px] w-[800px] -translate-x-1/2 -translate-y-1/2 rounded-full bg-primary/50 blur-[100px]" />
      {native && !modelReady && <ModelDownloadOverlay enabled={updateCheckDone} onComplete={() => setModelReady(true)} />}
      <AnimatedBackground />
      {!native && (
        <div className="relative z-10 mb-4 rounded-md bg-destructive p-2 text-center text-sm text-destructive-foreground">
          <strong>Browser erkannt:</strong> Bitte nutze die native App für alle Funktionen.
        </div>
      )}
      <div className="relative z-10 mx-auto flex w-full max-w-xl flex-1 flex-col">
        <header className="mb-12 flex items-center justify-between">
          <Sheet>
            <SheetTrigger asChild>
              <Button variant="ghost" size="icon" className="rounded-full" aria-label="Einstellungen">
                <Settings className="h-5 w-5" />
              </Button>
            </SheetTrigger>
            <SheetContent side="left" className={sheetWidth}>
              <SheetHeader>
                <SheetTitle>Einstellungen</SheetTitle>
              </SheetHeader>
              <SettingsTabs />
            </SheetContent>
          </Sheet>
          <h1 className="bg-gradient-to-r from-white to-gray-400 bg-clip-text text-2xl font-bold text-transparent">quillo</h1>
          <Sheet>
            <SheetTrigger asChild>
              <Button variant="ghost" size="icon" className="rounded-full" aria-label="Profil">
                <Avatar className="h-8 w-8">
                  <AvatarImage src={avatarUrl} />
                  <AvatarFallback className="bg-blue-600 text-xs text-white">{initialsOf(user.email)}</AvatarFallback>
                </Avatar>
              </Button>
            </SheetTrigger>
            {/* Taller than a low window: the panel scrolls rather than cut off its last buttons. */}
            <SheetContent side="right" className={`${sheetWidth} overflow-y-auto`}>
              <SheetHeader>
                <SheetTitle>Profil</SheetTitle>
              </SheetHeader>
              <AccountPanel session={session} />
            </SheetContent>
          </Sheet>
        </header>
        <main className="flex flex-1 flex-col items-center justify-center">
          <RecordingStatusPanel />
          <LastTranscriptionCard />
        </main>
        <footer className="mt-8 flex flex-col items-center gap-1 text-sm text-gray-500">
          <Button variant="ghost" size="sm" onClick={() => setFeedbackOpen(true)}>
            <MessageSquare className="mr-2 h-4 w-4" />
            Feedback & Bugs
          </Button>
          <p data-testid="footer-version">
            {websiteDomain} v{appVersion} • <LegalSheet />
          </p>
        </footer>
      </div>
      <FeedbackDialog open={feedbackOpen} onOpenChange={setFeedbackOpen} userId={user.id} />
      {updateRequired && <UpdateRequiredOverlay message={updateMessage} />}
    </div>
  );
}
