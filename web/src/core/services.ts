// What the client core needs of the front end's other modules (mail layer,
// offline mode, messaging, files, notifications, stored credentials). Those
// modules plug themselves in at load time; until they do, every service is a
// harmless no-op.

export type HubCall = (path: string, body: Record<string, unknown>) => Promise<unknown>;

export interface NotifyItem {
  id: string;
  kind: string;
  title: string;
  body: string;
  meta: string;
  persistent: boolean;
  avatar_id?: string;
  auto_dismiss_ms?: number;
  actions: string[];
  route?: string;
  join_url?: string;
  starts_at?: number;
  accent?: string;
}

export interface StoredCredentials {
  server: string;
  username: string;
  password: string;
}

export interface ResettableStore {
  reset(): void | Promise<void>;
  initialize(): void | Promise<void>;
}

export interface ClientServices {
  getOpenFolders(): Iterable<string>;
  clearFolderCache(): void;
  requestCacheSync(mailbox: string): void;
  requestMailSync(
    hubCall: HubCall,
    account: string,
    sessionId: string,
    mailbox: string,
  ): void | Promise<void>;
  initSitecoatCache(user: string): Promise<boolean>;
  loadMailMirror(): Promise<unknown>;
  markUserPinned(): void;
  initFilesIndex(): Promise<boolean>;
  initFilesSync(options: { notifyHttp: HubCall; account: string; sessionId: string }): void;
  requestSyncForFolder(path: string): void | Promise<void>;
  imStore(): ResettableStore;
  presenceStore(): ResettableStore;
  pushNotifyItem(item: NotifyItem): Promise<void>;
  getStoredCredentials(): StoredCredentials | null;
  resetHelperStatus(): void;
  bootTrace(text: string): void;
}

const noopStore: ResettableStore = { reset() {}, initialize() {} };

function defaults(): ClientServices {
  return {
    getOpenFolders: () => [],
    clearFolderCache() {},
    requestCacheSync() {},
    requestMailSync() {},
    initSitecoatCache: async () => false,
    loadMailMirror: async () => undefined,
    markUserPinned() {},
    initFilesIndex: async () => false,
    initFilesSync() {},
    requestSyncForFolder() {},
    imStore: () => noopStore,
    presenceStore: () => noopStore,
    pushNotifyItem: async () => {},
    getStoredCredentials: () => null,
    resetHelperStatus() {},
    bootTrace() {},
  };
}

let current: ClientServices = defaults();

export function clientServices(): ClientServices {
  return current;
}

/** Plugs in some services; the rest keep what they had. */
export function provideClientServices(services: Partial<ClientServices>): void {
  current = { ...current, ...services };
}

/** Goes back to the no-op services. */
export function resetClientServices(): void {
  current = defaults();
}
