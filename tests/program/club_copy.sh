# Sourced by the runs set in the club (city_business_run.sh,
# city_club_bomb_run.sh, city_club_owner_run.sh). club_copy HALL FRONT DELAY
# copies the sample $data to ./sample with the club's hall (HALL: the club's
# building with its interior floor, doors and reward safe, whose bodies and
# metamodels are the sample's city/club_room/, shared with the main job's
# club road) and its front
# (FRONT: its sign and windows) added with their table-of-contents records,
# takes the club's building out of the copy's business.stream (the hall's
# stream holds it, so the floor's zone leads to the club's venue) and puts
# the business road off to DELAY seconds instead of 0.5.
club_copy() {
  cp -r "$data" sample
  cp -r "$1/." "$2/." sample/streams/city/
  sed -i 's/^    record .business. id 0xC17E0250$/&\n    record "club_room" id 0xC17E03F0\n    record "club_front" id 0xC17E0390/' sample/streams/city/level.stream
  sed -i -e '/^    object "Building" id {01027EC1-0000-0000-0000-000000000000}$/,/^    end$/d' \
    -e "/^      text 0 \"iMsgBusinessRoad\"\$/{n;s/^      float 1 0\\.5\$/      float 1 $3/}" sample/streams/city/business.stream
  grep -c 0xC17E03F0 sample/streams/city/level.stream >/dev/null
  ! grep -q '{01027EC1-0000-0000-0000-000000000000}' sample/streams/city/business.stream
  grep -c "^      float 1 $3\$" sample/streams/city/business.stream >/dev/null
}
