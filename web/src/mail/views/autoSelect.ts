// The message the mail screen selects by itself when the user wants that.
import type { MailEntry } from "../store";

export interface AutoSelectState {
  onMailRoute: boolean;
  wanted: boolean;
  selected: boolean;
  searchActive: boolean;
  emails: readonly MailEntry[];
}

const time = (email: MailEntry): number => {
  const value = email.date instanceof Date ? email.date.getTime() : Number(email.date ?? 0);
  return Number.isNaN(value) ? 0 : value;
};

/** The newest listed message when every condition holds, else null. */
export function autoSelectTarget(state: AutoSelectState): MailEntry | null {
  if (!state.onMailRoute || !state.wanted || state.selected || state.searchActive) return null;
  let newest: MailEntry | null = null;
  for (const email of state.emails) if (!newest || time(email) > time(newest)) newest = email;
  return newest;
}
