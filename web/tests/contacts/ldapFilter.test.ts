import { describe, expect, it } from "vitest";
import { readLdapFilter } from "../../../testing/zenro-server/contacts.mjs";

// The test server's filter reader decides what the directory search finds.
describe("the test server's LDAP filters", () => {
  const entry = { cn: "Abe (Ops) Star*", mail: "abe@example.test", uid: "abe" };

  it.each([
    ["(cn=*\\28Ops\\29*)", true],
    ["(cn=*Star\\2a)", true],
    ["(|(cn=*zz*)(mail=*example*))", true],
    ["(&(uid=abe)(!(mail=*other*)))", true],
    ["(title=*)", false],
    ["(cn=abe*)", true],
    ["(|(cn=*\\(Ops\\) Star\\**)(mail=*\\(Ops*))", true],
    ["(cn=*Star\\)*)", false],
  ])("%s", (filter, found) => {
    expect(readLdapFilter(filter)(entry)).toBe(found);
  });

  it.each(["(cn=*Ops)(uid=*)", "(cn=*a\\zz*)", "cn=x", "(|)"])("refuses %s", (filter) => {
    expect(() => readLdapFilter(filter)).toThrow(/invalid filter/);
  });
});
