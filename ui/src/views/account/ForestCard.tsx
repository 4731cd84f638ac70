import { TreePine } from 'lucide-react';
import { nextTree } from './usageFigures';

export function ForestCard({ treesPlanted, totalMinutes }: { treesPlanted: number; totalMinutes: number }) {
  const next = nextTree(totalMinutes);
  return (
    <div className="relative mt-4 overflow-hidden rounded-lg border p-4">
      <TreePine className="absolute -right-2 -top-2 h-20 w-20 text-green-500/10" />
      <h3 className="flex items-center gap-2 font-semibold">
        <TreePine className="h-4 w-4 text-green-500" />
        Dein Wald
      </h3>
      <p className="mt-2">
        <span className="text-3xl font-bold" data-testid="trees">{treesPlanted}</span> Bäume gepflanzt
      </p>
      <div className="mt-3 flex justify-between text-xs text-muted-foreground">
        <span>Nächster Baum</span>
        <span data-testid="next-tree">{`${next.minutesLeft} min`}</span>
      </div>
      <div className="mt-1 h-2 overflow-hidden rounded-full bg-muted">
        <div data-testid="tree-bar" className="h-full bg-green-500 transition-all duration-500" style={{ width: `${next.percent}%` }} />
      </div>
      <p className="mt-2 text-xs text-muted-foreground">Alle 15 Minuten Diktierzeit pflanzen wir einen Baum für dich.</p>
    </div>
  );
}
