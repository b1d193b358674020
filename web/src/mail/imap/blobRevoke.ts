// Object URLs handed to a viewer or a download link outlive the call that made
// them; they are revoked once the consumer has surely read them.
export function scheduleBlobRevoke(url: string, delayMs = 60_000): void {
  setTimeout(() => URL.revokeObjectURL(url), delayMs);
}
