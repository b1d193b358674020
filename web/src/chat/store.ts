// The instant-messaging store: the roster with its presence, the chats with
// their typing signs and history, buddy requests and chat notifications, and
// the session's binding for incoming messages, kept after a network loss.
import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { createComposingManager } from "../app/widgets/composingManager";
import { registerCleanup } from "../core/cleanup";
import { getZENROClient } from "../core/client";
import { provideClientServices } from "../core/services";
import type { ZENROElement } from "../core/xml";
import {
  historyFileName,
  historySize,
  isMissingHistory,
  listPastChats,
  readHistoryWindow,
  type ImMessage,
  type PastChat,
} from "./history";
import {
  rosterList,
  rosterSet,
  sendChatState,
  sendIM,
  signalBind,
  signalUnbind,
} from "./imRequests";
import { usePresenceStore } from "./presence";
import { getAccountPresence, presenceSet } from "./presenceRequests";
import { readBuddyProfile } from "./profiles";
import { createRoster, localPart, normalizeAddress, type Buddy } from "./roster";

export type { Buddy, SubscriptionRequest } from "./roster";
export type { ImMessage, PastChat } from "./history";

export interface ChatNotification {
  peer: string;
  name: string;
  body: string;
  timestamp: Date;
}

export interface ImChat {
  id: string;
  peer: string;
  name: string;
  type: "direct";
  messages: ImMessage[];
  unread: number;
  composing: boolean;
  lastMessage: string;
  lastUpdated: Date | null;
  pinned: boolean;
  muted: boolean;
  historyLoaded: boolean;
  logFileSize: number | null;
  logPosition: number | null;
}

const NETWORK_RECOVERED = "norva-zenro-network-recovered";
const TYPING_MS = 10000;
const PRESENCE_REFRESH_DELAY_MS = 3000;
const REPEAT_WINDOW_MS = 60000;
const HISTORY_MATCH_MS = 120000;

// Once this page has bound, a new binding drops the old one first.
let boundBefore = false;
let messageCounter = 0;

const text = (value: unknown) => (typeof value === "string" ? value : "");
const child = (el: ZENROElement, tag: string) => el._children?.find((c) => c._tagName === tag);
const stripTags = (html: string) => html.replace(/<[^>]*>/g, "");

export const useIMStore = defineStore("im", () => {
  const roster = createRoster();
  const initialized = ref(false);
  const chats = ref<Record<string, ImChat>>({});
  const activeChat = ref<ImChat | null>(null);
  const pastChats = ref<PastChat[]>([]);
  const chatNotifications = ref<ChatNotification[]>([]);
  const composing = createComposingManager(TYPING_MS);

  const totalUnread = computed(() =>
    Object.values(chats.value).reduce((sum, chat) => sum + chat.unread, 0),
  );
  const sortedChats = computed(() =>
    Object.values(chats.value).sort(
      (a, b) =>
        Number(b.pinned) - Number(a.pinned) ||
        (b.lastUpdated?.getTime() ?? 0) - (a.lastUpdated?.getTime() ?? 0),
    ),
  );

  let starting: Promise<void> | null = null;
  let detachHandlers: (() => void) | null = null;
  let refreshTimer: ReturnType<typeof setTimeout> | null = null;
  // Counts resets: work begun before one must not touch the state after it.
  let generation = 0;

  const self = () => getZENROClient().getUserName();

  function getOrCreateChat(peer: string, name?: string): ImChat {
    const key = normalizeAddress(peer);
    if (!chats.value[key]) {
      chats.value[key] = {
        id: key,
        peer: key,
        name: name || roster.findBuddy(key)?.name || localPart(key),
        type: "direct",
        messages: [],
        unread: 0,
        composing: false,
        lastMessage: "",
        lastUpdated: null,
        pinned: false,
        muted: false,
        historyLoaded: false,
        logFileSize: null,
        logPosition: null,
      };
    }
    return chats.value[key];
  }

  const isActive = (chat: ImChat) => activeChat.value?.peer === chat.peer;

  function appendMessage(chat: ImChat, message: ImMessage): ImMessage {
    chat.messages.push(message);
    chat.lastMessage = message.body;
    chat.lastUpdated = message.timestamp;
    return chat.messages[chat.messages.length - 1];
  }

  function stopTyping(chat: ImChat): void {
    composing.clearComposing(chat.peer);
    chat.composing = false;
  }

  function onReadIM(el: ZENROElement): void {
    const peer = text(el.peer) || text(el.from);
    if (!peer) return;
    const chat = getOrCreateChat(peer);
    if (child(el, "composing")) {
      chat.composing = true;
      composing.setComposing(chat.peer, () => (chat.composing = false));
    } else if (child(el, "paused") || child(el, "gone")) {
      stopTyping(chat);
    }
    const body = el._children
      ? (child(el, "body")?._text ?? "")
      : el._text || stripTags(text(el.body));
    if (!body) return;
    stopTyping(chat);
    const now = Date.now();
    const repeated = chat.messages.some(
      (m) => m.incoming && m.body === body && now - m.timestamp.getTime() < REPEAT_WINDOW_MS,
    );
    if (repeated) return;
    messageCounter += 1;
    appendMessage(chat, {
      id: `msg-${now}-${messageCounter}`,
      from: peer,
      to: self(),
      body,
      timestamp: new Date(now),
      incoming: true,
      pending: false,
      delivered: true,
      read: false,
      type: "text",
    });
    if (isActive(chat)) return;
    chat.unread += 1;
    if (!chat.muted)
      chatNotifications.value.push({
        peer: chat.peer,
        name: chat.name,
        body,
        timestamp: new Date(now),
      });
  }

  async function refreshBuddyPresence(begun: number): Promise<void> {
    const addresses = roster.buddies.value.map((b) => b.jid);
    if (addresses.length === 0) return;
    const answers = await getAccountPresence(addresses);
    if (begun !== generation) return;
    for (const [address, p] of Object.entries(answers))
      roster.setPresence(address, p.presence, p.status);
  }

  async function readPhotos(buddies: Buddy[], begun: number): Promise<void> {
    await Promise.all(
      buddies.map(async (buddy) => {
        const profile = await readBuddyProfile(buddy.jid).catch(() => null);
        if (begun === generation && profile?.photoBase64) buddy.photoBase64 = profile.photoBase64;
      }),
    );
  }

  async function loadRoster(): Promise<void> {
    const begun = generation;
    try {
      const listing = await rosterList();
      if (begun !== generation) return;
      const buddies = roster.setRoster(listing.roster);
      for (const request of listing.pendingSubscriptions) roster.addRequest(request.jid);
      void readPhotos(buddies, begun);
    } catch (err) {
      console.error("[IM] loading the roster failed:", err);
    }
  }

  /** Binds the session for messages and presence, dropping an earlier binding first. */
  async function bind(clientID: string, begun: number): Promise<boolean> {
    if (boundBefore) {
      try {
        await signalUnbind();
      } catch (err) {
        console.warn("[IM] signalUnbind failed:", err);
      }
      // A reset meanwhile starts a binding of its own.
      if (begun !== generation) return false;
    }
    try {
      await signalBind(clientID);
      boundBefore = true;
      return true;
    } catch (err) {
      console.error("[IM] signalBind failed:", err);
      return false;
    }
  }

  async function onNetworkRecovered(): Promise<void> {
    const begun = generation;
    await bind("im-recovery-" + Date.now(), begun);
    if (begun !== generation) return;
    const own = usePresenceStore();
    if (own.currentPresence && own.currentPresence !== "offline") {
      try {
        await presenceSet(own.currentPresence, { statusText: own.statusText, persist: false });
      } catch (err) {
        console.error("[IM] publishing the presence again failed:", err);
      }
    }
    await refreshBuddyPresence(begun);
  }

  function onRecoveredEvent(): void {
    onNetworkRecovered().catch((err) => console.error("[IM] rebinding failed:", err));
  }

  function detach(): void {
    detachHandlers?.();
    detachHandlers = null;
    if (refreshTimer) clearTimeout(refreshTimer);
    refreshTimer = null;
  }

  function attach(): void {
    detach();
    const client = getZENROClient();
    const unsubscribe = [
      client.onAsync("readIM", onReadIM),
      client.onAsync("presence", roster.applyPresence),
      client.onAsync("rosterItem", roster.applyRosterItem),
    ];
    window.addEventListener(NETWORK_RECOVERED, onRecoveredEvent);
    detachHandlers = () => {
      unsubscribe.forEach((off) => off());
      window.removeEventListener(NETWORK_RECOVERED, onRecoveredEvent);
    };
  }

  async function start(begun: number): Promise<void> {
    attach();
    await loadRoster();
    if (begun !== generation) return;
    if (await bind("im-" + Date.now(), begun)) {
      if (begun !== generation) return;
      refreshTimer = setTimeout(() => {
        refreshTimer = null;
        void refreshBuddyPresence(begun);
      }, PRESENCE_REFRESH_DELAY_MS);
    }
    await loadPastChats();
    if (begun === generation) initialized.value = true;
  }

  /** Once per store life (a failure lets it run again). */
  function initialize(): Promise<void> {
    if (initialized.value) return Promise.resolve();
    if (!starting) {
      const begun = generation;
      starting = start(begun)
        .catch((err) => {
          if (begun === generation) detach();
          throw err;
        })
        .finally(() => {
          if (begun === generation) starting = null;
        });
    }
    return starting;
  }

  async function loadPastChats(): Promise<void> {
    const begun = generation;
    const listed = await listPastChats();
    if (begun === generation) pastChats.value = listed;
  }

  async function sendMessage(peer: string, body: string): Promise<ImMessage> {
    const chat = getOrCreateChat(peer);
    const now = Date.now();
    messageCounter += 1;
    const message = appendMessage(chat, {
      id: `msg-${now}-${messageCounter}`,
      from: self(),
      to: chat.peer,
      body,
      timestamp: new Date(now),
      incoming: false,
      pending: true,
      delivered: false,
      read: true,
      type: "text",
    });
    try {
      await sendIM(chat.peer, body, { type: "chat" });
      message.delivered = true;
    } finally {
      message.pending = false;
    }
    return message;
  }

  // One read of a chat's history at a time: a second selection waits for it.
  const historyReads = new Map<string, Promise<void>>();

  /** Reads the next window of a chat's history, newest first. */
  function loadChatHistory(peer: string, force = false): Promise<void> {
    const key = normalizeAddress(peer);
    const running = historyReads.get(key);
    if (running) return running;
    const read = readHistory(key, force).finally(() => historyReads.delete(key));
    historyReads.set(key, read);
    return read;
  }

  async function readHistory(peer: string, force: boolean): Promise<void> {
    const chat = getOrCreateChat(peer);
    if (chat.historyLoaded && !force) return;
    const fileName = historyFileName(chat.peer);
    if (!fileName) {
      chat.historyLoaded = true;
      return;
    }
    const begun = generation;
    try {
      if (chat.logPosition === null || force) {
        const size = await historySize(fileName);
        if (begun !== generation) return;
        chat.logFileSize = size;
        chat.logPosition = size;
      }
      if (chat.logPosition > 0) {
        const window = await readHistoryWindow(fileName, chat.logPosition, chat.peer, self());
        if (begun !== generation) return;
        mergeHistory(chat, window.messages);
        chat.logPosition = window.position;
      }
      chat.historyLoaded = chat.logPosition === 0;
    } catch (err) {
      if (begun !== generation) return;
      if (isMissingHistory(err)) chat.historyLoaded = true;
      else console.error("[IM] reading the chat history failed:", err);
    }
  }

  function mergeHistory(chat: ImChat, read: ImMessage[]): void {
    const known = (m: ImMessage) =>
      chat.messages.some(
        (c) =>
          c.body === m.body &&
          c.incoming === m.incoming &&
          Math.abs(c.timestamp.getTime() - m.timestamp.getTime()) <= HISTORY_MATCH_MS,
      );
    const fresh = read.filter((m) => !known(m));
    fresh.sort((a, b) => a.timestamp.getTime() - b.timestamp.getTime());
    chat.messages = [...fresh, ...chat.messages];
  }

  async function selectChat(peer: string): Promise<void> {
    const chat = getOrCreateChat(peer);
    activeChat.value = chat;
    chat.unread = 0;
    await loadChatHistory(chat.peer);
  }

  function startChat(buddy: Buddy): Promise<void> {
    getOrCreateChat(buddy.jid, buddy.name);
    return selectChat(buddy.jid);
  }

  function closeChat(): void {
    activeChat.value = null;
  }

  async function addBuddy(address: string, name?: string, group?: string): Promise<void> {
    await rosterSet(address, { subscription: "subBoth", name, groups: group ? [group] : [] });
  }

  async function acceptSubscription(address: string): Promise<void> {
    await rosterSet(address, { subscription: "subBoth" });
    roster.dropRequest(address);
  }

  async function rejectSubscription(address: string): Promise<void> {
    await rosterSet(address, { subscription: "unsubscribed" });
    roster.dropRequest(address);
  }

  async function removeBuddy(address: string): Promise<void> {
    await rosterSet(address, { subscription: "remove" });
  }

  async function changeBuddyGroup(address: string, group?: string): Promise<void> {
    await rosterSet(address, { subscription: "update", groups: group ? [group] : [] });
  }

  function togglePin(peer: string): void {
    const chat = getOrCreateChat(peer);
    chat.pinned = !chat.pinned;
  }

  function toggleMute(peer: string): void {
    const chat = getOrCreateChat(peer);
    chat.muted = !chat.muted;
  }

  function deleteChat(peer: string): void {
    const key = normalizeAddress(peer);
    if (activeChat.value?.peer === key) activeChat.value = null;
    composing.clearComposing(key);
    delete chats.value[key];
  }

  function dismissChatNotification(index: number): void {
    chatNotifications.value.splice(index, 1);
  }

  function reset(): void {
    generation += 1;
    starting = null;
    detach();
    composing.clearAll();
    historyReads.clear();
    roster.clear();
    initialized.value = false;
    chats.value = {};
    activeChat.value = null;
    pastChats.value = [];
    chatNotifications.value = [];
  }

  return {
    initialized,
    buddies: roster.buddies,
    presenceMap: roster.presenceMap,
    chats,
    activeChat,
    totalUnread,
    subscriptionRequests: roster.subscriptionRequests,
    pastChats,
    chatNotifications,
    onlineBuddies: roster.onlineBuddies,
    offlineBuddies: roster.offlineBuddies,
    sortedChats,
    pendingOutgoingSubscriptions: roster.pendingOutgoingSubscriptions,
    initialize,
    loadRoster,
    setPresence: roster.setPresence,
    getPresence: roster.getPresence,
    loadPastChats,
    sendMessage,
    sendComposing: (peer: string) => sendChatState(peer, "composing"),
    sendPaused: (peer: string) => sendChatState(peer, "paused"),
    selectChat,
    closeChat,
    addBuddy,
    acceptSubscription,
    rejectSubscription,
    removeBuddy,
    changeBuddyGroup,
    startChat,
    loadChatHistory,
    togglePin,
    toggleMute,
    deleteChat,
    dismissChatNotification,
    getOrCreateChat,
    reset,
  };
});

registerCleanup("im", () => useIMStore().reset());
provideClientServices({ imStore: () => useIMStore() });
