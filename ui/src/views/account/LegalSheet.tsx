import { useState } from 'react';
import Markdown, { type Components } from 'react-markdown';
import { backendClient } from '../../backendClient';
import { invoke } from '../../bridge';
import { Button } from '../../kit/button';
import { ScrollArea } from '../../kit/scroll-area';
import { Sheet, SheetContent, SheetHeader, SheetTitle, SheetTrigger } from '../../kit/sheet';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../kit/tabs';

interface LegalContent {
  impressum?: string;
  privacy?: string;
  terms?: string;
}

const sections: { value: keyof LegalContent; label: string }[] = [
  { value: 'impressum', label: 'Impressum' },
  { value: 'privacy', label: 'Datenschutz' },
  { value: 'terms', label: 'AGB' },
];

const markdownStyles: Components = {
  h1: ({ children }) => <h1 className="mb-4 text-2xl font-bold">{children}</h1>,
  h2: ({ children }) => <h2 className="mb-2 mt-4 text-lg font-semibold">{children}</h2>,
  p: ({ children }) => <p className="mb-3 text-sm leading-relaxed text-foreground/80">{children}</p>,
  ul: ({ children }) => <ul className="mb-3 list-disc pl-5 text-sm">{children}</ul>,
  strong: ({ children }) => <strong className="font-semibold text-foreground">{children}</strong>,
  // The system browser opens links; the window keeps showing the app. Unsafe addresses
  // (javascript: and the like) arrive here already emptied by the Markdown renderer.
  a: ({ href, children }) => (
    <a
      href={href}
      className="text-primary underline underline-offset-4"
      onClick={(event) => {
        event.preventDefault();
        if (!href) return;
        invoke('open_url', { url: href }).catch((error: unknown) => console.error('Failed to open url:', error));
      }}
    >
      {children}
    </a>
  ),
};

// Only a non-empty text is Markdown; any other reply shows the empty notice.
function markdownOf(content: LegalContent | null, section: keyof LegalContent): string | null {
  const text: unknown = content?.[section];
  return typeof text === 'string' && text !== '' ? text : null;
}

// Loaded once per page; a failed load is tried again at the next opening.
export function LegalSheet() {
  const [content, setContent] = useState<LegalContent | null>(null);
  const [loading, setLoading] = useState(false);

  const onOpenChange = async (open: boolean) => {
    if (!open || content) return;
    setLoading(true);
    try {
      const { data, error } = await backendClient.functions.invoke('get-legal-content');
      if (error) throw error;
      setContent((data ?? {}) as LegalContent);
    } catch (error) {
      console.error('Failed to load legal content:', error);
    } finally {
      setLoading(false);
    }
  };

  return (
    <Sheet onOpenChange={(open) => void onOpenChange(open)}>
      <SheetTrigger asChild>
        <Button variant="link" size="sm" className="h-auto p-0 text-muted-foreground hover:text-foreground">
          Rechtliches
        </Button>
      </SheetTrigger>
      <SheetContent side="bottom" className="h-[80vh] sm:h-[85vh]">
        <SheetHeader>
          <SheetTitle>Rechtliche Hinweise</SheetTitle>
        </SheetHeader>
        {loading ? (
          <p className="py-8 text-center">Lade Inhalte...</p>
        ) : (
          <Tabs defaultValue="impressum" className="flex min-h-0 flex-1 flex-col">
            <TabsList className="grid w-full grid-cols-3">
              {sections.map((s) => (
                <TabsTrigger key={s.value} value={s.value}>
                  {s.label}
                </TabsTrigger>
              ))}
            </TabsList>
            {sections.map((s) => (
              <TabsContent key={s.value} value={s.value} className="min-h-0 flex-1">
                <ScrollArea className="h-full">
                  {markdownOf(content, s.value) !== null ? (
                    <Markdown components={markdownStyles}>{markdownOf(content, s.value)}</Markdown>
                  ) : (
                    <p className="text-sm text-muted-foreground">Kein Inhalt verfügbar.</p>
                  )}
                </ScrollArea>
              </TabsContent>
            ))}
          </Tabs>
        )}
      </SheetContent>
    </Sheet>
  );
}
