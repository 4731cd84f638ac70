import { useEffect, useState } from 'react';
import type { RealtimeChannel, Session, User } from '@supabase/supabase-js';
import { LogOut, ShieldCheck, Trash2 } from 'lucide-react';
import { backendClient } from '../../backendClient';
import { invoke } from '../../bridge';
import { Avatar, AvatarFallback, AvatarImage } from '../../kit/avatar';
import { Button } from '../../kit/button';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../kit/tabs';
import { initialsOf } from '../main/format';
import { ForestCard } from './ForestCard';
import { PasswordChangeForm } from './PasswordChangeForm';
import { UsageStatsCard } from './UsageStatsCard';
import { endSession } from './endSession';

const deleteFailed = 'Konto konnte nicht gelöscht werden.';

interface ProfileFigures {
  trees_planted?: number | null;
  total_minutes_recorded?: number | null;
}

export function UserBadge({ user }: { user: User }) {
  const email = user.email || 'Unknown User';
  return (
    <div className="flex items-center gap-4">
      <Avatar className="h-16 w-16">
        <AvatarImage src={user.user_metadata?.avatar_url} />
        <AvatarFallback className="bg-primary/10 text-primary">{initialsOf(email)}</AvatarFallback>
      </Avatar>
      <div>
        <p className="font-bold">{user.user_metadata?.full_name || 'User'}</p>
        <p className="text-sm text-muted-foreground">{email}</p>
      </div>
    </div>
  );
}

export function SecurityCard() {
  return (
    <div className="rounded-lg border p-4">
      <h3 className="flex items-center gap-2 font-semibold">
        <ShieldCheck className="h-4 w-4 text-violet-500" />
        Sicherheit
      </h3>
      <PasswordChangeForm />
    </div>
  );
}

// The text of an edge function's error reply ("message" or "error"), when it has one.
async function backendMessage(error: unknown): Promise<string | null> {
  const reply = (error as { context?: unknown }).context;
  if (!(reply instanceof Response)) return null;
  try {
    const body = (await reply.clone().json()) as { message?: unknown; error?: unknown } | null;
    const text = body?.message ?? body?.error;
    return typeof text === 'string' && text.trim() !== '' ? text : null;
  } catch {
    return null;
  }
}

// One profile feed at a time across panels; a failed step must not stop the ones after it.
let channelRemoved: Promise<void> = Promise.resolve();
const settle = (error: unknown) => console.error('Profile feed failed:', error);

export function AccountPanel({ session }: { session: Session }) {
  const user = session.user;
  const [treesPlanted, setTreesPlanted] = useState(0);
  const [totalMinutes, setTotalMinutes] = useState(0);
  const [deleting, setDeleting] = useState(false);

  useEffect(() => {
    void (async () => {
      try {
        const { data } = await backendClient
          .from('profiles')
          .select('trees_planted, total_minutes_recorded')
          .eq('id', user.id)
          .single();
        if (data) {
          setTreesPlanted(data.trees_planted ?? 0);
          setTotalMinutes(data.total_minutes_recorded ?? 0);
        }
      } catch (error) {
        console.error('Error fetching profile:', error);
      }
    })();
    // The client hands back a channel of the same name while its removal is still under way,
    // so a new one is made only once the previous panel's channel is gone.
    let gone = false;
    let channel: RealtimeChannel | undefined;
    channelRemoved = channelRemoved.then(() => {
      if (gone) return;
      channel = backendClient
        .channel('profile-changes')
        .on(
          'postgres_changes',
          { event: 'UPDATE', schema: 'public', table: 'profiles', filter: `id=eq.${user.id}` },
          (change) => {
            const row = change.new as ProfileFigures;
            if ('trees_planted' in row) setTreesPlanted(row.trees_planted ?? 0);
            if ('total_minutes_recorded' in row) setTotalMinutes(row.total_minutes_recorded ?? 0);
          },
        )
        .subscribe();
    }).catch(settle);
    return () => {
      gone = true;
      channelRemoved = channelRemoved
        .then(async () => {
          if (channel) await backendClient.removeChannel(channel);
        })
        .catch(settle);
    };
  }, [session, user.id]);

  const deleteAccount = async () => {
    try {
      const confirmed = await invoke<boolean>('plugin:dialog|ask', {
        message: 'Dein Konto und alle Daten werden dauerhaft gelöscht. Fortfahren?',
        title: 'Konto löschen',
        kind: 'warning',
        yesButtonLabel: 'Konto löschen',
        noButtonLabel: 'Abbrechen',
      });
      if (confirmed !== true) return;
      setDeleting(true);
      const { error } = await backendClient.functions.invoke('delete-account', { body: { confirm: true } });
      if (error) throw new Error((await backendMessage(error)) ?? deleteFailed);
      await endSession();
    } catch (error) {
      console.error('Delete account failed:', error);
      window.alert((error instanceof Error && error.message) || deleteFailed);
    } finally {
      setDeleting(false);
    }
  };

  return (
    <div className="flex flex-col gap-6 p-4">
      <UserBadge user={user} />
      <Tabs defaultValue="dashboard">
        <TabsList className="grid w-full grid-cols-2">
          <TabsTrigger value="dashboard">Dashboard</TabsTrigger>
          <TabsTrigger value="account">Account</TabsTrigger>
        </TabsList>
        <TabsContent value="dashboard">
          <div className="rounded-lg border bg-card/30 p-4">
            <UsageStatsCard />
            <ForestCard treesPlanted={treesPlanted} totalMinutes={totalMinutes} />
          </div>
        </TabsContent>
        <TabsContent value="account" className="flex flex-col gap-4">
          <SecurityCard />
          <div className="border-t pt-4">
            <Button variant="destructive" className="w-full" onClick={() => void endSession()}>
              <LogOut className="mr-2 h-4 w-4" />
              Abmelden
            </Button>
          </div>
          <div className="border-t pt-4">
            <div className="rounded-lg border border-red-500/20 bg-red-500/5 p-4">
              <h3 className="flex items-center gap-2 font-semibold">
                <Trash2 className="h-4 w-4" />
                Konto löschen
              </h3>
              <p className="my-2 text-sm text-muted-foreground">Dein Profil, Feedback und Wörterbuch werden dauerhaft entfernt.</p>
              <Button variant="destructive" className="w-full" disabled={deleting} onClick={() => void deleteAccount()}>
                {deleting ? 'Lösche...' : 'Konto endgültig löschen'}
              </Button>
            </div>
          </div>
        </TabsContent>
      </Tabs>
    </div>
  );
}
