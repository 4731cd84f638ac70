import { useEffect, useState } from 'react';
import { Clock, Trophy, Zap } from 'lucide-react';
import { invoke } from '../../bridge';
import { Progress } from '../../kit/progress';
import { levelProgress, timeSaved, type UserStats } from './usageFigures';

export function UsageStatsCard() {
  const [stats, setStats] = useState<UserStats | null>(null);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    invoke<UserStats>('get_user_stats')
      .then(setStats, (error: unknown) => console.error('Failed to fetch stats:', error))
      .finally(() => setLoading(false));
  }, []);

  if (loading) return <p className="animate-pulse text-center text-sm text-muted-foreground">Lade Statistiken...</p>;
  if (!stats) return null;

  const bar = levelProgress(stats);
  const saved = timeSaved(stats.time_saved_seconds);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center justify-between">
        <div className="flex items-center gap-3">
          <div className="flex h-10 w-10 items-center justify-center rounded-full bg-yellow-500/20">
            <Trophy className="h-5 w-5 text-yellow-500" />
          </div>
          <div>
            <p className="font-bold">Level {stats.level}</p>
            <p className="text-xs text-muted-foreground">
              {stats.xp} / {stats.next_level_xp} XP
            </p>
          </div>
        </div>
        <div className="text-right">
          <p className="text-xs text-muted-foreground">Nächstes Level</p>
          <p className="font-mono" data-testid="xp-left">{`${stats.next_level_xp - stats.xp} XP`}</p>
        </div>
      </div>
      <div>
        <Progress value={bar} className="h-2" />
        <p className="mt-1 text-right text-xs text-muted-foreground" data-testid="level-percent">{`${Math.round(bar)}%`}</p>
      </div>
      <div className="grid grid-cols-2 gap-2">
        <div className="flex items-center gap-2 rounded-lg border p-3">
          <Clock className="h-4 w-4 text-blue-500" />
          <div>
            <p className="font-bold" data-testid="time-saved">{saved.value}</p>
            <p className="text-xs text-muted-foreground">{`${saved.unit} gespart`}</p>
          </div>
        </div>
        <div className="flex items-center gap-2 rounded-lg border p-3">
          <Zap className="h-4 w-4 text-orange-500" />
          <div>
            <p className="font-bold">{stats.total_words}</p>
            <p className="text-xs text-muted-foreground">Wörter diktiert</p>
          </div>
        </div>
      </div>
    </div>
  );
}
