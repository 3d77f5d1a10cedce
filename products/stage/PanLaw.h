#pragma once
// Pan laws: two gains (towards left, towards right) for a position x in 0..1. Pure functions, callable on
// any thread, the audio thread included. Angles are computed in double precision in both forms.
//
// kind 0: 2(1 - x) above the middle, else 1 / 2x below it, else 1 (compensation changes nothing)
// kind 1: cos(x pi/2), sin(x pi/2)                      (compensated: both x 1.4142135)
// kind 2: cos / sqrt(cos + sin), sin / sqrt(cos + sin)  (compensated: both x 1.6817929)
// kind 3: 1 - x, x                                      (compensated: both x 2)
// Any other kind leaves the two outputs untouched.

namespace hqz::stage::audioprocessor {

void panLaw(double x, int kind, bool compensated, double& first, double& second);
void panLaw(float x, int kind, bool compensated, float& first, float& second);

} // namespace hqz::stage::audioprocessor
