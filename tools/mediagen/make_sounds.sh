#!/usr/bin/env bash
# Makes the sounds of the default data set with sox: 16-bit PCM mono WAVE at
# 22050 Hz. Loops hold a whole number of cycles of every tone in them, and
# noise loops are cross-faded end into start, so they repeat without a click.
#
#   tools/mediagen/make_sounds.sh [media folder]     (default: media)
#
# The engine run loops play unshifted at 5400 rpm (the pitch follows the
# revolutions): the glow loop is a two-stroke buzz with its firing frequency
# at 90 Hz (5400 rpm / 60), the electric loop a motor whine with the
# two-blade propeller hum at 180 Hz.
set -euo pipefail
media="${1:-media}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
s="sox -R -D -n -r 22050 -b 16 -c 1"
fmt="-r 22050 -b 16 -c 1"

# A note: seconds, frequency, waveform, volume.
note() { $s "$tmp/n$1.wav" synth "$2" "$4" "$3" vol "$5" fade 0.005 "$2" 0.03; }
# A jingle from notes "seconds:hertz" of one waveform.
jingle() {
  local outf="$1" wave="$2"; shift 2
  local parts=() i=0
  for n in "$@"; do
    note "$i" "${n%%:*}" "${n##*:}" "$wave" 0.5
    parts+=("$tmp/n$i.wav"); i=$((i + 1))
  done
  sox -R -D "${parts[@]}" $fmt "$outf"
}
# A seamless noise loop of the given seconds from a noise command.
noise_loop() {
  local outf="$1" secs="$2"; shift 2
  local x=0.2 total
  total=$(awk "BEGIN { print $secs + $x }")
  $s "$tmp/raw.wav" synth "$total" "$@"
  sox -R -D "$tmp/raw.wav" "$tmp/head.wav" trim 0 "$x" fade t "$x" 0 0
  sox -R -D "$tmp/raw.wav" "$tmp/body.wav" trim "$x" fade t 0 "$secs" "$x"
  sox -R -D "$tmp/head.wav" "$tmp/headpad.wav" pad "$(awk "BEGIN { print $secs - $x }")" 0
  sox -R -D -m "$tmp/body.wav" "$tmp/headpad.wav" $fmt "$outf" trim 0 "$secs"
}

g="$media/GUI/Sounds"
mkdir -p "$g"
$s "$g/click.wav" synth 0.02 square 1800 vol 0.5 fade 0 0.02 0.018
$s "$g/rollover.wav" synth 0.06 sine 1200 vol 0.3 fade 0.005 0.06 0.05
$s "$g/tab.wav" synth 0.08 pinknoise vol 0.3 highpass 1500 fade 0.005 0.08 0.06
# Slider samples: half-second loops, whole cycles of 200, 300 and 400 Hz.
$s "$g/slide_sfx.wav" synth 0.5 sawtooth 200 vol 0.3 lowpass 2000
$s "$g/slide_music.wav" synth 0.5 sine 300 synth 0.5 sine mix 450 vol 0.4
$s "$g/slide_gui.wav" synth 0.5 square 400 vol 0.2 lowpass 3000

a="$media/Sounds"
mkdir -p "$a"
# Referee announcements: short jingles, rising for good news, falling for bad.
jingle "$a/FreeFlyWelcome.wav" sine 0.12:523 0.12:659 0.24:784
jingle "$a/FreeFlyStart.wav" sine 0.1:659 0.1:784 0.3:1047
jingle "$a/EventPlaneBroke.wav" square 0.18:392 0.18:330 0.4:262
jingle "$a/EventOutOfBounds.wav" square 0.15:880 0.15:660 0.15:880 0.15:660
jingle "$a/LimboWelcome.wav" sine 0.12:440 0.12:554 0.12:659 0.3:880
jingle "$a/LimboStart.wav" sine 0.15:659 0.3:880
jingle "$a/EventCountdown.wav" sine 0.15:880
jingle "$a/LimboGo.wav" sine 0.5:1320
jingle "$a/LimboPass.wav" sine 0.1:784 0.2:1047
jingle "$a/LimboInvertedPass.wav" sine 0.08:784 0.08:1047 0.08:1319 0.25:1568
jingle "$a/LimboTapeCut.wav" square 0.25:294 0.5:220
jingle "$a/LimboSuccessful.wav" sine 0.12:523 0.12:659 0.12:784 0.12:1047 0.4:1319
jingle "$a/PowerTooEarly.wav" square 0.2:330 0.2:330 0.4:247
jingle "$a/TrainingPreflightOkay.wav" sine 0.08:988 0.16:1319
jingle "$a/CheckoutFailed.wav" square 0.2:349 0.4:262
# Servos: a geared whine, looped: 0.5 s holds whole cycles of 600 and 1200 Hz.
$s "$a/ServoIn.wav" synth 0.5 square 600 synth 0.5 sine mix 1200 vol 0.25 lowpass 2500
$s "$a/ServoOut.wav" synth 0.5 square 500 synth 0.5 sine mix 1000 vol 0.25 lowpass 2500
$s "$a/Throttle.wav" synth 0.15 square 700-900 vol 0.25 lowpass 2500 fade 0.01 0.15 0.05
$s "$a/GearMove.wav" synth 0.6 square 350 vol 0.25 lowpass 1800 fade 0.02 0.6 0.1
$s "$a/GearLock.wav" synth 0.03 whitenoise vol 0.5 lowpass 4000 fade 0 0.03 0.025
$s "$a/GearUnlock.wav" synth 0.04 whitenoise vol 0.6 lowpass 2500 fade 0 0.04 0.035
noise_loop "$a/Wind1.wav" 2 brownnoise vol 0.6 lowpass 600
noise_loop "$a/Wind2.wav" 2 pinknoise vol 0.35 lowpass 1200
noise_loop "$a/Gust1.wav" 2 brownnoise vol 0.5 lowpass 900 tremolo 1 60
noise_loop "$a/Gust2.wav" 2 pinknoise vol 0.4 lowpass 1500 tremolo 2 50
noise_loop "$a/Rolling.wav" 1 brownnoise vol 0.5 lowpass 300 tremolo 12 30
$s "$a/Crash1.wav" synth 0.8 brownnoise vol 0.6 lowpass 1500 fade 0 0.8 0.7
$s "$a/Crash2.wav" synth 0.6 whitenoise vol 0.6 lowpass 3000 fade 0 0.6 0.55
$s "$a/Crack1.wav" synth 0.08 whitenoise vol 0.5 highpass 800 fade 0 0.08 0.07
$s "$a/Crack2.wav" synth 0.12 whitenoise vol 0.7 bandpass 1500 800 fade 0 0.12 0.1
# Explosions: a low rumble that dies away; flak a sharper crack with a tail;
# the flak hit a short metallic knock.
$s "$a/ExplosionNear1.wav" synth 1.6 brownnoise vol 0.9 lowpass 400 fade 0.01 1.6 1.4
$s "$a/ExplosionNear2.wav" synth 1.3 brownnoise vol 0.9 lowpass 600 fade 0.01 1.3 1.1
$s "$a/Flak1.wav" synth 0.9 pinknoise vol 0.8 lowpass 1200 fade 0.005 0.9 0.8
$s "$a/Flak2.wav" synth 0.7 pinknoise vol 0.8 lowpass 1800 fade 0.005 0.7 0.6
$s "$a/FlakHit.wav" synth 0.15 square 320 vol 0.5 fade 0 0.15 0.14
# Guns: a shot is a short crack, replayed from its start at every trigger
# tick; the cannon's is deeper and longer.
$s "$a/Gun.wav" synth 0.09 whitenoise vol 0.7 bandpass 2200 1500 fade 0 0.09 0.08
$s "$a/Cannon.wav" synth 0.18 brownnoise vol 0.9 lowpass 900 fade 0 0.18 0.16

e="$media/engines/sounds/glow40"
mkdir -p "$e"
# Glow: sawtooth at 90 Hz with its second and third partials, and a 10 Hz
# roughness; 1 s holds whole cycles of each.
$s "$e/EngineRun.wav" synth 1 sawtooth 90 synth 1 square mix 180 synth 1 sawtooth mix 270 \
  tremolo 10 25 lowpass 3500 vol 0.6
# Start: the starter's whir, then the engine catching.
$s "$tmp/whir.wav" synth 0.7 square 40-70 vol 0.3 lowpass 1200 fade 0.05 0.7 0.1
$s "$tmp/catch.wav" synth 0.6 sawtooth 50-90 synth 0.6 square mix 100-180 vol 0.4 tremolo 10 40 lowpass 3000 fade 0 0.6 0.1
sox -R -D "$tmp/whir.wav" "$tmp/catch.wav" $fmt "$e/EngineStart.wav"
$s "$e/EngineStop.wav" synth 0.6 sawtooth 90-30 synth 0.6 square mix 180-60 vol 0.4 tremolo 8 40 lowpass 2500 fade 0 0.6 0.5

e="$media/engines/sounds/elec150"
mkdir -p "$e"
# Electric: a motor whine at 1080 Hz (six times the hum) over the 180 Hz
# propeller hum; 1 s holds whole cycles of both.
$s "$e/EngineRun.wav" synth 1 sine 180 synth 1 sine mix 360 synth 1 square mix 1080 vol 0.35 lowpass 4000
$s "$e/EngineStart.wav" synth 0.5 sine 40-180 synth 0.5 square mix 240-1080 vol 0.3 lowpass 4000 fade 0.02 0.5 0.05
$s "$e/EngineStop.wav" synth 0.6 sine 180-30 synth 0.6 square mix 1080-180 vol 0.3 lowpass 4000 fade 0 0.6 0.5

# A squadron aircraft's sounds are looked for first in its model's folder
# ("Sounds/" beside its scene file): each default model carries the sounds
# of the engine its aircraft entry names.
for pair in trainer:glow40 glider:elec150; do
  a="$media/aircraft/${pair%%:*}/Sounds"
  mkdir -p "$a"
  cp "$media/engines/sounds/${pair##*:}"/Engine*.wav "$a/"
done

# Radio speech of the wing orders, in the default speech folder: a voice-like
# buzz (a 120 Hz glottal sawtooth through two formant bands) broken into
# syllables, one pitch contour per phrase, behind a radio's narrow band.
v="$media/Sounds/Great Britain"
mkdir -p "$v"
# A syllable: seconds, start-end pitch, two formants.
syllable() {
  $s "$tmp/$1.wav" synth "$2" sawtooth "$3" vol 0.5 \
    bandpass "$4" 250 bandpass "$5" 600 norm -6 fade h 0.03 "$2" 0.05
}
# A phrase of syllables "seconds:pitch:formant1:formant2" with short gaps.
phrase() {
  local outf="$1"; shift
  local parts=() i=0
  $s "$tmp/gap.wav" trim 0 0.06
  for n in "$@"; do
    IFS=: read -r secs pitch f1 f2 <<<"$n"
    syllable "p$i" "$secs" "$pitch" "$f1" "$f2"
    parts+=("$tmp/p$i.wav" "$tmp/gap.wav"); i=$((i + 1))
  done
  sox -R -D "${parts[@]}" $fmt "$tmp/dry.wav"
  sox -R -D "$tmp/dry.wav" $fmt "$outf" highpass 300 lowpass 3000 norm -3
}
# Break: two sharp falling syllables.
phrase "$v/combat04.wav" 0.18:150-130:700:1200 0.3:140-105:600:1000
# Form up: three even syllables.
phrase "$v/combat13.wav" 0.16:125-120:500:1500 0.16:125-118:650:1100 0.28:122-100:450:1800
# Engage: rising then falling.
phrase "$v/combat01.wav" 0.14:115-135:400:2000 0.2:145-150:700:1100 0.26:140-110:550:900
# The spare phrase.
phrase "$v/combat02.wav" 0.2:120-125:600:1300 0.25:125-105:500:1600
# Return to base: four syllables, falling at the end.
phrase "$v/combat06.wav" 0.14:130-128:450:1900 0.14:128-125:650:1100 0.16:126-122:500:1500 0.3:120-95:600:900
