#pragma once

namespace brevio::test {

// Every connection this process makes through Qt to a host that is not this
// machine goes to a proxy nobody listens at, so it fails at once, as it would
// offline. Tests serve what they need on loopback; a test must never depend
// on what the outside network happens to answer (this machine's package
// cache answers for the public model hub, so a test that forgot to point the
// app at its own server would download a real model mid-test).
void refuseHostsOutsideThisMachine();

}  // namespace brevio::test
