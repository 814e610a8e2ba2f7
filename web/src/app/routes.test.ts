import { describe, expect, it } from "vitest";
import { guestCallLinkId, isAdminRoute } from "./routes";

describe("isAdminRoute", () => {
  it.each([
    ["/admin", true],
    ["/admin/", true],
    ["/admin///", true],
    ["/console/admin", true],
    ["/web/admin/", true],
    ["admin", false],
    ["/", false],
    ["", false],
    ["/web/", false],
    ["/administrator", false],
    ["/admins/", false],
    ["/admin/users", false],
    ["/admin/x/", false],
    ["/xadmin", false],
  ])("%j → %s", (path, expected) => {
    expect(isAdminRoute(path)).toBe(expected);
  });
});

describe("guestCallLinkId", () => {
  const id = "0f8e2c1a-9b7d-4e3f-8a6b-5c4d3e2f1a0b";
  it.each([
    [`?guest_call=${id}`, id],
    [`?guest_call=${id.toUpperCase()}`, id.toUpperCase()],
    [`?x=1&guest_call=${id}`, id],
    ["?guest_call=", undefined],
    ["?guest_call=not-a-uuid", undefined],
    [`?guest_call=${id}0`, undefined],
    [`?guest_call=${id.replaceAll("-", "")}`, undefined],
    [`?guest_call=${id.replace("0", "g")}`, undefined],
    [`?guest_call=%20${id}`, undefined],
    ["", undefined],
  ])("%s", (search, expected) => {
    expect(guestCallLinkId(search)).toBe(expected);
  });
});
