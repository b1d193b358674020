import { describe, expect, it, vi } from "vitest";

describe("client core services", () => {
  it("are plugged in by the credential and helper modules when they load", async () => {
    vi.resetModules();
    const { clientServices } = await import("../../src/core/services");
    expect(clientServices().getStoredCredentials()).toBeNull();
    const credentials = await import("../../src/core/credentials");
    const probes = await import("../../src/core/helperProbes");
    const services = clientServices();
    expect(services).toMatchObject({
      getStoredCredentials: credentials.getStoredCredentials,
      resetHelperStatus: probes.resetHelperStatus,
    });
  });
});
