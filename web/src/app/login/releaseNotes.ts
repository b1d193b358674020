// The product's release history shown under the sign-in form, newest first.
// The newest entry carries the running version.

export interface Release {
  version: string;
  notes: string[];
}

const HISTORY: Release[] = [
  {
    version: "4.0.142",
    notes: [
      "Mail, calendar and contacts read from the offline store when the server is away",
      "Changes made offline wait in the outbox and are sent on reconnect",
    ],
  },
  {
    version: "4.0.140",
    notes: ["Two-factor sign-in with an authenticator app"],
  },
];

const CURRENT_NOTES = ["Sign-in screen with password storage, offline start and password recovery"];

export function releaseNotes(appVersion: string): Release[] {
  return [{ version: appVersion, notes: CURRENT_NOTES }, ...HISTORY];
}
