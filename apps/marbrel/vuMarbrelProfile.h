#pragma once
// marbrel as the shared application layer sees it.

struct vusProgramProfile;

/// marbrel's profile: the reference build's policies, its waiting scene and
/// its edition functions.
const vusProgramProfile& MarbrelProfile();
