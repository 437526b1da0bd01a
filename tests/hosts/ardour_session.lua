-- ardour7-lua: a new session $QUELFA_SESSION_DIR/$QUELFA_SESSION with a mono and a stereo
-- track, both with Strict I/O on (the default for tracks made in Ardour's window).
assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (create_session (os.getenv ("QUELFA_SESSION_DIR"), os.getenv ("QUELFA_SESSION"), 48000), "cannot create the session")

for _, track in ipairs ({ { "Mono", 1 }, { "Stereo", 2 } }) do
  local name, channels = track[1], track[2]
  local created = Session:new_audio_track (channels, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  assert (created:size () == 1, "cannot create track " .. name)
  created:front ():set_strict_io (true)
end

Session:save_state ("", false, false, false, false, false)
close_session ()
