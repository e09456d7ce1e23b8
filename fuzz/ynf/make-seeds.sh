#!/bin/sh
# Seeds for the network-source fuzzers, made with ffmpeg (small and short):
# MP4, QuickTime, FLV, AVI and Ogg files of the forms the readers meet.
set -e
out=${1:?usage: make-seeds.sh FOLDER}
mkdir -p "$out/mp4"
av="-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=sample_rate=8000 -t 0.5"
ff="ffmpeg -v error -y"
$ff $av -c:v libx264 -g 3 -bf 1 -c:a aac -movflags +faststart "$out/mp4/h264-aac-fast.mp4"
$ff $av -c:v libx264 -g 3 -c:a aac "$out/mp4/h264-aac-last.mp4"
$ff $av -c:v mpeg4 -c:a aac "$out/mp4/part2.mp4"
$ff $av -c:v rawvideo -pix_fmt rgb24 -c:a pcm_s16be "$out/mp4/raw-twos.mov"
$ff -f lavfi -i sine=sample_rate=8000 -t 0.5 -c:a pcm_s16le "$out/mp4/sowt.mov"
# Every sample-entry type the MP4 reader knows, which ffmpeg mostly does not write.
python3 "$(dirname "$0")/mp4-entry-seeds.py" "$out/mp4"
mkdir -p "$out/flv"
# FLV audio is 44100, 22050 or 11025 Hz.
av="-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=sample_rate=22050 -t 0.5"
$ff $av -c:v libx264 -g 3 -bf 1 -c:a aac -flvflags add_keyframe_index "$out/flv/h264-aac.flv"
$ff $av -c:v flv1 -c:a libmp3lame -flvflags add_keyframe_index "$out/flv/sorenson-mp3.flv"
$ff -f lavfi -i sine=sample_rate=22050 -t 0.5 -c:a pcm_s16le "$out/flv/pcm.flv"
mkdir -p "$out/avi"
$ff $av -c:v mpeg4 -vtag XVID -g 3 -c:a libmp3lame "$out/avi/xvid-mp3.avi"
$ff $av -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "$out/avi/raw-pcm.avi"
mkdir -p "$out/ogg"
$ff -f lavfi -i sine=sample_rate=8000 -t 0.5 -c:a libvorbis "$out/ogg/vorbis.ogg"
$ff $av -c:v libtheora -g 3 -c:a libvorbis "$out/ogg/theora-vorbis.ogg"
