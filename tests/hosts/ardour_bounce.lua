-- ardour7-lua: opens the session, inserts $QUELFA_PLUGIN (VST3) at the top of every track and
-- bounces $QUELFA_LENGTH samples of each track through it into a file named "bounce-<track>".
-- Prints one line per track: name, Strict I/O, the plug-in's inputs, outputs and latency.
assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (load_session (os.getenv ("QUELFA_SESSION_DIR"), os.getenv ("QUELFA_SESSION")), "cannot open the session")

local length = tonumber (os.getenv ("QUELFA_LENGTH"))

for track in Session:get_tracks ():iter () do
  local plugin = ARDOUR.LuaAPI.new_plugin (Session, os.getenv ("QUELFA_PLUGIN"), ARDOUR.PluginType.VST3, "")
  assert (not plugin:isnil (), "Ardour does not know the plug-in: the scan found no " .. os.getenv ("QUELFA_PLUGIN"))
  assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "cannot insert the plug-in on " .. track:name ())

  local insert = plugin:to_insert ()
  print (string.format ("TRACK %s strict=%s in=%d out=%d latency=%d", track:name (), tostring (track:strict_io ()),
                        insert:input_streams ():n_audio (), insert:output_streams ():n_audio (), plugin:signal_latency ()))
  io.stdout:flush ()

  local region = track:to_track ():bounce_range (0, length, ARDOUR.InterThreadInfo (), plugin, true, "bounce-" .. track:name ())
  assert (not region:isnil (), "the bounce of " .. track:name () .. " failed")
end

Session:save_state ("", false, false, false, false, false)
close_session ()
