#!/usr/bin/env bash
# Writes the library's short sounds (resources/sounds) from generated tones, so no recorded audio is
# shipped: "Sound_reward.mp3", the award chime, is three rising notes with a short fade each.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/resources/sounds"
mkdir -p "$out"
note() {  # frequency, start (s)
    echo "sine=frequency=$1:sample_rate=44100:duration=0.22,afade=t=out:st=0.12:d=0.1,adelay=$(($2))|$(($2))"
}
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "$(note 784 0)" -f lavfi -i "$(note 988 0)" -f lavfi -i "$(note 1319 0)" \
    -filter_complex "[1]adelay=150|150[b];[2]adelay=300|300[c];[0][b][c]amix=inputs=3:normalize=0,volume=0.5,aformat=channel_layouts=mono" \
    -t 0.6 -c:a libmp3lame -b:a 64k -map_metadata -1 -fflags +bitexact -flags:a +bitexact "$out/Sound_reward.mp3"
echo "written $out/Sound_reward.mp3"
# "lecture_absentminded.mp3", the reminder while the app is in the background during class: two soft
# falling notes.
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "$(note 880 0)" -f lavfi -i "$(note 660 0)" \
    -filter_complex "[1]adelay=260|260[b];[0][b]amix=inputs=2:normalize=0,volume=0.4,aformat=channel_layouts=mono" \
    -t 0.6 -c:a libmp3lame -b:a 64k -map_metadata -1 -fflags +bitexact -flags:a +bitexact "$out/lecture_absentminded.mp3"
echo "written $out/lecture_absentminded.mp3"
# "Sound_Countdown.mp3", the countdown timer reaching zero: three short beeps on one note.
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "$(note 1047 0)" -f lavfi -i "$(note 1047 0)" -f lavfi -i "$(note 1047 0)" \
    -filter_complex "[1]adelay=280|280[b];[2]adelay=560|560[c];[0][b][c]amix=inputs=3:normalize=0,volume=0.45,aformat=channel_layouts=mono" \
    -t 0.85 -c:a libmp3lame -b:a 64k -map_metadata -1 -fflags +bitexact -flags:a +bitexact "$out/Sound_Countdown.mp3"
echo "written $out/Sound_Countdown.mp3"
