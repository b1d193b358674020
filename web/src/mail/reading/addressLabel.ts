// What an address chip shows: the bare address, its label and its tooltip.

/** The part inside angle brackets, else the whole text, trimmed. */
export function bareAddress(email: string): string {
  const match = /<([^>]*)>/.exec(email);
  return (match ? match[1] : email).trim();
}

export function chipLabel(email: string, name?: string): string {
  const address = bareAddress(email);
  if (name && name !== address) return address ? `${name} <${address}>` : name;
  const named = /^\s*(.*?)\s*<([^>]*)>\s*$/.exec(email);
  if (named && named[1]) return `${named[1].replace(/^"(.*)"$/, "$1")} <${named[2].trim()}>`;
  return email;
}

export function chipTooltip(email: string, name?: string): string {
  return name && email ? `${name} <${email}>` : email;
}
