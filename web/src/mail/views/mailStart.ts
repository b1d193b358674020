// What the mail screen starts when it is first shown: preferences and
// labels, the ribbon's server-side settings, the first loads, the cache
// chain behind them and the local indexes. Every step fails on its own.

export interface RibbonSettings {
  setHiddenButtons: (ids: string[]) => void;
  setInlineHidden: (map: Record<string, boolean>) => void;
  setFullyHidden: (hidden: boolean) => void;
}

export interface MailStartSteps {
  registerAsyncHandlers: () => void;
  loadPreferences: () => Promise<unknown>;
  loadLabels: () => Promise<unknown>;
  pref: (name: string) => string;
  ribbon: RibbonSettings;
  conversationMode: () => boolean;
  toggleConversationMode: () => Promise<unknown> | void;
  loadMailboxes: () => Promise<unknown>;
  loadInbox: () => Promise<unknown>;
  importLiveEnrichment: () => Promise<unknown>;
  syncAllCachedFolders: () => Promise<unknown>;
  runStaleSweep: () => Promise<unknown>;
  initLocalIndex: () => Promise<unknown>;
  initContactsIndex: () => Promise<unknown>;
}

/** Replaces the ribbon's local settings with the server's; a bad value keeps the local one. */
export function applyRibbonPrefs(pref: (name: string) => string, ribbon: RibbonSettings): void {
  const read = (name: string, apply: (text: string) => void) => {
    const text = pref(name).trim();
    if (!text) return;
    try {
      apply(text);
    } catch (err) {
      console.error(`[MailView] ${name} unreadable:`, err);
    }
  };
  read("NorvaBarRibbonHidden", (text) => {
    const ids: unknown = JSON.parse(text);
    if (!Array.isArray(ids)) throw new Error("not a list");
    ribbon.setHiddenButtons(ids.map(String));
  });
  read("NorvaBarInlineHidden", (text) => {
    const map: unknown = JSON.parse(text);
    if (!map || typeof map !== "object" || Array.isArray(map)) throw new Error("not an object");
    ribbon.setInlineHidden(
      Object.fromEntries(Object.entries(map).map(([id, hidden]) => [id, hidden === true])),
    );
  });
  read("NorvaBarRibbonFullyHidden", (text) =>
    ribbon.setFullyHidden(text === "1" || text === "true"),
  );
}

const logged =
  (tag: string, what: string) =>
  (err: unknown): void =>
    console.error(`${tag} ${what} failed:`, err);

/**
 * Runs the start; answers once the foreground steps are done, with the
 * background cache chain as `chain`.
 */
export async function startMailPage(steps: MailStartSteps): Promise<{ chain: Promise<void> }> {
  steps.registerAsyncHandlers();
  await Promise.all([
    steps.loadPreferences().catch(logged("[MailView]", "preferences")),
    steps.loadLabels().catch(logged("[MailView]", "labels")),
  ]);
  applyRibbonPrefs(steps.pref, steps.ribbon);
  if (steps.pref("ThreadLoadMode").toLowerCase() === "auto" && !steps.conversationMode())
    void Promise.resolve(steps.toggleConversationMode()).catch(
      logged("[MailView]", "conversation mode"),
    );

  const folders = steps.loadMailboxes().catch(logged("[MailView]", "folders"));
  const inbox = steps.loadInbox().catch(logged("[MailView]", "INBOX"));
  void steps.importLiveEnrichment().catch(logged("[MailView]", "live enrichment"));

  const chain = (async () => {
    await Promise.all([folders, inbox]);
    await steps.syncAllCachedFolders().catch(logged("[cacheChain]", "sync"));
    await steps.runStaleSweep().catch(logged("[cacheChain]", "stale sweep"));
  })();

  void steps.initLocalIndex().catch(logged("[MailView]", "local index"));
  void steps.initContactsIndex().catch(logged("[MailView]", "contacts index"));
  return { chain };
}
