// Stand-in for the calendar's CalDAV integrations until the calendar lands.
export function installCaldavIntegrations(): void {}
