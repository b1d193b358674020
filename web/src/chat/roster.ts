// The buddy list: buddies with their presence, the presence map (buddies and
// other addresses), buddy requests, and how the server's `presence` and
// `rosterItem` elements change them.
import { computed, reactive, ref } from "vue";
import type { ZENROElement } from "../core/xml";
import type { RosterEntry } from "./imRequests";

export const PRESENCE_RANK = [
  "on-phone",
  "online",
  "mobile",
  "be-back",
  "in-meeting",
  "out-lunch",
  "away",
  "busy",
  "dnd",
  "xa",
  "offline",
] as const;

const DISPLAYED: Record<string, string> = {
  online: "online",
  mobile: "online",
  away: "away",
  xa: "away",
  dnd: "busy",
  busy: "busy",
  "be-back": "be-back",
  "out-lunch": "out-lunch",
  "in-meeting": "in-meeting",
  "on-phone": "on-phone",
  offline: "offline",
};

/** The word shown for a presence. */
export const displayPresence = (presence: string) => DISPLAYED[presence] ?? "offline";

const rank = (presence: string) => {
  const at = (PRESENCE_RANK as readonly string[]).indexOf(presence);
  return at < 0 ? PRESENCE_RANK.length : at;
};

export interface Buddy {
  jid: string;
  name: string;
  groups: string[];
  presence: string;
  statusText: string;
  subscription: string;
  ask?: string;
  photoBase64?: string;
}

export interface SubscriptionRequest {
  jid: string;
  name: string;
  timestamp: Date;
}

export interface PresenceEntry {
  presence: string;
  statusText: string;
}

/** An address without its resource, in lower case. */
export const normalizeAddress = (address: string) => address.split("/")[0].toLowerCase();
export const localPart = (address: string) => address.split("@")[0];

const text = (value: unknown) => (typeof value === "string" ? value : "");
const child = (el: ZENROElement, tag: string) => el._children?.find((c) => c._tagName === tag);

export function createRoster() {
  const buddies = ref<Buddy[]>([]);
  const presenceMap = reactive<Record<string, PresenceEntry>>({});
  const subscriptionRequests = ref<SubscriptionRequest[]>([]);

  // Looked up for every presence element: a burst after a reconnect must not
  // walk the list each time. Rebuilt when the list is replaced or its length
  // changes (a computed map would check every buddy after each change).
  let index: { list: Buddy[]; length: number; map: Map<string, Buddy> } | null = null;
  function findBuddy(address: string): Buddy | undefined {
    const list = buddies.value;
    if (index?.list !== list || index.length !== list.length)
      index = {
        list,
        length: list.length,
        map: new Map(list.map((b) => [normalizeAddress(b.jid), b])),
      };
    return index.map.get(normalizeAddress(address));
  }

  const sortedBuddies = computed(() =>
    [...buddies.value].sort(
      (a, b) => rank(a.presence) - rank(b.presence) || a.name.localeCompare(b.name),
    ),
  );
  const onlineBuddies = computed(() =>
    sortedBuddies.value.filter((b) => displayPresence(b.presence) !== "offline"),
  );
  const offlineBuddies = computed(() =>
    sortedBuddies.value.filter((b) => displayPresence(b.presence) === "offline"),
  );
  const pendingOutgoingSubscriptions = computed(() =>
    buddies.value.filter((b) => b.ask === "subscribe"),
  );

  function setPresence(address: string, presence: string, statusText = ""): void {
    presenceMap[normalizeAddress(address)] = { presence, statusText };
    const buddy = findBuddy(address);
    if (buddy) {
      buddy.presence = presence;
      buddy.statusText = statusText;
    }
  }

  function getPresence(address: string): PresenceEntry {
    return presenceMap[normalizeAddress(address)] ?? { presence: "offline", statusText: "" };
  }

  function addBuddy(jid: string, fields: Partial<Buddy> = {}): Buddy {
    buddies.value.push({
      jid,
      name: localPart(jid),
      groups: [],
      presence: "offline",
      statusText: "",
      subscription: "none",
      ...fields,
    });
    return buddies.value[buddies.value.length - 1];
  }

  function dropBuddy(address: string): void {
    const key = normalizeAddress(address);
    buddies.value = buddies.value.filter((b) => normalizeAddress(b.jid) !== key);
  }

  function addRequest(jid: string): void {
    const key = normalizeAddress(jid);
    if (subscriptionRequests.value.some((r) => normalizeAddress(r.jid) === key)) return;
    subscriptionRequests.value.push({ jid, name: localPart(jid), timestamp: new Date() });
  }

  function dropRequest(address: string): void {
    const key = normalizeAddress(address);
    subscriptionRequests.value = subscriptionRequests.value.filter(
      (r) => normalizeAddress(r.jid) !== key,
    );
  }

  /** The buddies of a roster listing replace the list. */
  function setRoster(entries: RosterEntry[]): Buddy[] {
    buddies.value = entries.map((e) => ({
      jid: e.jid,
      name: e.name || localPart(e.jid),
      groups: e.groups ?? [],
      presence: e.presence || "offline",
      statusText: e.status ?? "",
      subscription: e.subscription || "none",
    }));
    for (const b of buddies.value)
      presenceMap[normalizeAddress(b.jid)] = { presence: b.presence, statusText: b.statusText };
    return buddies.value;
  }

  function applyPresence(el: ZENROElement): void {
    const peer = text(el.peer) || text(el.from) || text(el.jid);
    if (!peer) return;
    const type = text(el.type);
    if (type === "subscribe") return addRequest(peer);
    if (type === "subscribed" || type === "unsubscribed") return;
    if (!findBuddy(peer)) addBuddy(peer, { subscription: "both" });
    const status = child(el, "status")?._text || text(el.status);
    if (type === "unavailable") return setPresence(peer, "offline", status);
    const word = child(el, "presence")?._text || text(el.presence) || text(el.show) || "online";
    setPresence(peer, word, status);
  }

  function applyRosterItem(el: ZENROElement): void {
    const peer = text(el.peer) || text(el.jid);
    if (!peer) return;
    const subscription = text(el.subscription);
    if (subscription === "remove") return dropBuddy(peer);
    if (subscription === "none") dropRequest(peer);
    const groups = (el._children ?? [])
      .filter((c) => c._tagName === "group")
      .map((c) => c._text ?? "");
    const buddy = findBuddy(peer) ?? addBuddy(peer);
    buddy.groups = groups;
    if (text(el.name)) buddy.name = text(el.name);
    if (subscription) buddy.subscription = subscription;
    buddy.ask = text(el.ask) || undefined;
  }

  function clear(): void {
    buddies.value = [];
    subscriptionRequests.value = [];
    for (const key of Object.keys(presenceMap)) delete presenceMap[key];
  }

  return {
    buddies,
    presenceMap,
    subscriptionRequests,
    onlineBuddies,
    offlineBuddies,
    pendingOutgoingSubscriptions,
    findBuddy,
    setPresence,
    getPresence,
    setRoster,
    addRequest,
    dropRequest,
    applyPresence,
    applyRosterItem,
    clear,
  };
}
