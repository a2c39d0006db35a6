#!/usr/bin/env bash
# Makes the default sounds with sox: an engine buzz at a few pitches (a
# sawtooth with its harmonics, looped seamlessly: every partial makes whole
# cycles in the file), a servo whine, switch clicks, wind noise and a 440 Hz
# test tone. All are PCM WAVE, 22050 Hz, 16-bit mono.
#   tools/make_sounds.sh [folder]     (default: media/Sounds)
set -euo pipefail
out="${1:-media/Sounds}"
mkdir -p "$out"
s="sox -D -n -r 22050 -b 16 -c 1"
# Engine buzz: 1 s loops at 60, 90, 120 and 180 Hz, two partials and a
# little tremolo at a whole number of hertz.
for hz in 60 90 120 180; do
  $s "$out/engine$hz.wav" synth 1 sawtooth "$hz" synth 1 square mix $((hz * 2)) \
    tremolo 10 20 vol 0.6
done
# Servo whine: half a second rising from 600 to 1200 Hz, faded at both ends.
$s "$out/servo.wav" synth 0.5 square 600-1200 vol 0.3 lowpass 3000 fade 0.02 0.5 0.05
# Clicks: a 5 ms burst of noise and a 10 ms decaying tick.
$s "$out/click.wav" synth 0.005 whitenoise fade 0 0.005 0.004 vol 0.7
$s "$out/switch.wav" synth 0.01 sine 2000 fade 0 0.01 0.009 vol 0.8
# Wind: two seconds of low-passed brown noise, faded in and out.
$s "$out/wind.wav" synth 2 brownnoise lowpass 800 fade 0.2 2 0.2 vol 0.5
# The test tone: 440 Hz at half of full scale, one second (440 whole cycles).
$s "$out/tone440.wav" synth 1 sine 440 vol 0.5
