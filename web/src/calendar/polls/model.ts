// The scheduling poll in memory: slots, participants, votes and the best slot.
import { randomFrom } from "./codes";

export type Vote = "preferred" | "available" | "unavailable";

export interface PollSlot {
  id: string;
  date: string;
  time: string;
  endTime: string;
}

export interface PollParticipant {
  email: string;
  name: string;
  type: "mandatory" | "optional";
  internal: boolean;
  votes: Record<string, Vote>;
  responded: boolean;
  selfInvited?: boolean;
  joinedAt?: string;
}

export interface SchedulingPoll {
  id: string;
  title: string;
  description: string;
  location: string;
  duration: number;
  slots: PollSlot[];
  participants: PollParticipant[];
  organizer: string;
  organizerName: string;
  status: "draft" | "open" | "resolved";
  resolvedSlotId: string | null;
  resolvedBy?: { name: string; email: string };
  resolvedAt?: string;
  created: string;
  deadline: string | null;
  accessPwd: string;
  resolveCode?: string;
  organizerTz: string;
  inviteeTz: string;
  allowSelfInvite: boolean;
}

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

const stampedId = (prefix: string, randomLength: number) =>
  prefix + Date.now().toString(36) + "-" + randomFrom(BASE36, randomLength);

export const newPollId = (): string => stampedId("poll-", 6);
export const newSlotId = (): string => stampedId("s-", 4);

export function detectTimezone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/** HH:MM plus minutes, wrapping at midnight. */
export function computeEndTime(time: string, minutes: number): string {
  const [h, m] = time.split(":").map(Number);
  const total = ((((h || 0) * 60 + (m || 0) + minutes) % 1440) + 1440) % 1440;
  return (
    String(Math.floor(total / 60)).padStart(2, "0") + ":" + String(total % 60).padStart(2, "0")
  );
}

export function createEmptyPoll(organizer: string, organizerName: string): SchedulingPoll {
  const zone = detectTimezone();
  const poll: SchedulingPoll = {
    id: newPollId(),
    title: "",
    description: "",
    location: "",
    duration: 60,
    slots: [],
    participants: [],
    organizer,
    organizerName,
    status: "draft",
    resolvedSlotId: null,
    created: new Date().toISOString(),
    deadline: null,
    accessPwd: "",
    organizerTz: zone,
    inviteeTz: zone,
    allowSelfInvite: false,
  };
  addParticipant(poll, organizer, organizerName, "mandatory", true);
  return poll;
}

export function addSlot(poll: SchedulingPoll, date: string, time: string): PollSlot {
  const slot = { id: newSlotId(), date, time, endTime: computeEndTime(time, poll.duration) };
  poll.slots.push(slot);
  return slot;
}

const sameAddress = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function findParticipant(poll: SchedulingPoll, email: string): PollParticipant | undefined {
  return poll.participants.find((p) => sameAddress(p.email, email));
}

export function addParticipant(
  poll: SchedulingPoll,
  email: string,
  name: string,
  type: PollParticipant["type"],
  internal: boolean,
): PollParticipant {
  const existing = findParticipant(poll, email);
  if (existing) return existing;
  const participant: PollParticipant = {
    email,
    name: name || email.split("@")[0],
    type,
    internal,
    votes: {},
    responded: false,
  };
  poll.participants.push(participant);
  return participant;
}

export function setVote(poll: SchedulingPoll, email: string, slotId: string, vote: Vote): void {
  const participant = findParticipant(poll, email);
  if (participant) participant.votes[slotId] = vote;
}

export function getSlotSummary(poll: SchedulingPoll, slotId: string) {
  const summary = { preferred: 0, available: 0, unavailable: 0, pending: 0 };
  for (const p of poll.participants) {
    const vote = p.votes[slotId];
    if (vote === "preferred" || vote === "available" || vote === "unavailable") summary[vote] += 1;
    else summary.pending += 1;
  }
  return summary;
}

const SCORE: Record<string, number> = { preferred: 3, available: 1 };

/** The slot every mandatory participant can attend with the highest score; the earlier on a tie. */
export function findBestSlot(poll: SchedulingPoll): string | null {
  let best: string | null = null;
  let bestScore = -1;
  for (const slot of poll.slots) {
    const counts = poll.participants
      .filter((p) => p.type === "mandatory")
      .every((p) => p.votes[slot.id] === "preferred" || p.votes[slot.id] === "available");
    if (!counts) continue;
    const score = poll.participants.reduce((sum, p) => sum + (SCORE[p.votes[slot.id]] ?? 0), 0);
    if (score > bestScore) {
      best = slot.id;
      bestScore = score;
    }
  }
  return best;
}
