// What makes the shown events stale: a change in a calendar's mailbox, the
// server's calendar report, and the long poll working again after a failure.

import { getZENROClient } from "../../core/client";
import { onMailboxModified } from "../../mail/events";

const NETWORK_RECOVERED = "norva-zenro-network-recovered";

export interface CalendarChangeHandlers {
  mailboxChanged: (mailbox: string) => void;
  calendarReport: () => void;
  networkRecovered: () => void;
}

/** Subscribes to the three; answers the function that ends all of them. */
export function watchCalendarChanges(handlers: CalendarChangeHandlers): () => void {
  const stopReport = getZENROClient().onAsync("calendarReport", () => handlers.calendarReport());
  const stopMailbox = onMailboxModified((mailbox) => handlers.mailboxChanged(mailbox));
  const recovered = () => handlers.networkRecovered();
  window.addEventListener(NETWORK_RECOVERED, recovered);
  return () => {
    stopReport();
    stopMailbox();
    window.removeEventListener(NETWORK_RECOVERED, recovered);
  };
}
