// Started once at boot, after the application and its stores exist.

import { peekZENROClient } from "../../core/client";
import { getErrorMessage } from "../../core/errors";
import { useContactsStore } from "../../contacts/store";
import { useCalendarStore } from "../store";
import { installContactsIntegration } from "./contactsIntegration";
import { scrubLegacyCalendarKeys } from "./legacyScrub";
import { installZenroGuard } from "./zenroGuard";

/**
 * Guards the server client at the first action of the contacts or calendar
 * store once a client exists (again for the client of a later sign-in).
 */
function guardOnFirstAction(): void {
  const guard = () => {
    const client = peekZENROClient();
    if (client)
      void installZenroGuard(client).catch((err) =>
        console.warn("[caldav] clean-up failed:", getErrorMessage(err)),
      );
  };
  useContactsStore().$onAction(guard, true);
  useCalendarStore().$onAction(guard, true);
}

export function installCaldavIntegrations(): void {
  try {
    scrubLegacyCalendarKeys();
    guardOnFirstAction();
    installContactsIntegration();
  } catch (err) {
    console.error("[caldav] integrations not installed:", err);
  }
}
