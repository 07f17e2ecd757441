#pragma once

class QProcessEnvironment;

namespace brevio::test {

// A model hub address on loopback where nothing listens: a program under
// test that downloads a model is refused at once.
inline constexpr char kClosedModelHub[] = "http://127.0.0.1:1";

// Every connection this process makes through Qt to a host that is not this
// machine goes to a proxy nobody listens at, so it fails at once, as it would
// offline. Tests serve what they need on loopback; a test must never depend
// on what the outside network happens to answer (this machine's package
// cache answers for the public model hub, so a test that forgot to point the
// app at its own server would download a real model mid-test).
// The programs this process starts inherit the same refusal through the
// proxy variables every HTTP client reads (Qt, curl, git): connections to a
// host outside this machine go to the same closed proxy, loopback stays
// direct.
void refuseHostsOutsideThisMachine();
// The same refusal for an environment built from nothing (a test's world).
void refuseHostsOutsideThisMachine(QProcessEnvironment& environment);

}  // namespace brevio::test
