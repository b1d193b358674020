// Stand-in for the offline prefetch scheduler until it lands.

export function pause(reason: string): void {
  void reason;
}

export function resume(reason: string): void {
  void reason;
}
