import type { ReactNode } from 'react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../kit/tabs';
import { ScrollArea } from '../../kit/scroll-area';
import { HistoryList } from '../history/HistoryList';
import { VocabularyEditor } from '../vocabulary/VocabularyEditor';
import { AdvancedSettingsPanel } from './AdvancedSettingsPanel';

function Box({ title, children, className }: { title?: string; children: ReactNode; className?: string }) {
  return (
    <div className={`rounded-xl border bg-card/50 p-4 ${className ?? ''}`}>
      {title && <h3 className="mb-4 font-semibold">{title}</h3>}
      {children}
    </div>
  );
}

// Radix mounts only the selected tab's content, so each panel loads afresh when shown.
// The tabs take the rest of the sheet and each content the rest of the tabs: flex items
// with a zero minimum height, or they would grow with their content past the window.
export function SettingsTabs() {
  return (
    <Tabs defaultValue="vocabulary" className="flex min-h-0 flex-1 flex-col">
      <TabsList className="grid w-full grid-cols-3">
        <TabsTrigger value="vocabulary">Wörterbuch</TabsTrigger>
        <TabsTrigger value="history">Verlauf</TabsTrigger>
        <TabsTrigger value="shortcuts">Erweitert</TabsTrigger>
      </TabsList>
      <TabsContent value="vocabulary" className="mt-4 min-h-0 flex-1">
        <ScrollArea className="h-full">
          <Box title="Eigenes Wörterbuch">
            <VocabularyEditor />
          </Box>
        </ScrollArea>
      </TabsContent>
      <TabsContent value="history" className="mt-4 min-h-0 flex-1">
        <Box className="h-full">
          <HistoryList />
        </Box>
      </TabsContent>
      <TabsContent value="shortcuts" className="mt-4 min-h-0 flex-1">
        <ScrollArea className="h-full">
          <AdvancedSettingsPanel />
        </ScrollArea>
      </TabsContent>
    </Tabs>
  );
}
