-- Run by ardour7-lua for check-deb.sh: every plug-in Ardour knows of, one line each (PATH is the
-- module file of a VST 3),
--   plugin TYPE UNIQUE-ID PATH NAME
-- as its plug-in manager finds them in its default folders (no VST3_PATH, no LV2_PATH).
-- Ardour lists plug-ins only with a session, so an empty one is made in arg[1].
if not create_session (arg[1], "list", 48000) then
	print ("FAILED: cannot create a session in " .. tostring (arg[1]))
	os.exit (1)
end
local types = {
	[ARDOUR.PluginType.VST3] = "VST3",
	[ARDOUR.PluginType.LV2] = "LV2",
}
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
	print (string.format ("plugin %s %s %s %s", types[p.type] or tostring (p.type), p.unique_id,
		p.path, p.name))
end
close_session ()
os.exit (0)
