-- A headless Ardour session around combvane, run by ardour7-lua for tests/ardour:
--
--   create DIR NAME OUT FRAMES values=V0,V1,V2,V3,V4 [format=vst3|lv2]
--       new 48 kHz session with a mono track: the test source (config/scripts) feeding combvane,
--       instantiated by its VST 3 class identifier or its LV2 URI; the five parameters set to
--       the plain values V0..V4 (one argument, since ardour7-lua would take "-0.5" for an option
--       of its own); the first FRAMES samples exported to OUT; the session saved. The master bus
--       is connected to nothing (see below).
--   reload DIR NAME OUT FRAMES
--       the saved session loaded again and exported the same way.
--
-- Both print one "value I V" line per parameter as Ardour reads it back. Exit status 0 on
-- success, 1 on any failure.

local mode, dir, name, out, frames = arg[1], arg[2], arg[3], arg[4], tonumber(arg[5])
local FORMATS = {
	vst3 = { id = "3347F70263444985B2010E0E7FD7CD3F", type = ARDOUR.PluginType.VST3 },
	lv2 = { id = "https://quimbrel.example/plugins/combvane", type = ARDOUR.PluginType.LV2 },
}
local format = FORMATS.vst3
for i = 6, #arg do
	local f = string.match (arg[i], "^format=(.*)$")
	if f then
		format = FORMATS[f]
	end
end
local PLUGIN_NAME = "Lumendrift comb filter example"
local EXPORT_PRESET = "9d8e7f60-1a2b-4c3d-8e4f-5a6b7c8d9e0f" -- config/export/combvane-float.preset

local function fail (what)
	print ("FAILED: " .. what)
	os.exit (1)
end

local function find_plugin (track)
	local i = 0
	while true do
		local p = track:nth_plugin (i)
		if p:isnil () then
			return nil
		end
		if p:display_name () == PLUGIN_NAME then
			return p
		end
		i = i + 1
	end
end

local function print_values (p)
	for i = 0, 4 do
		local v, ok = ARDOUR.LuaAPI.get_processor_param (p, i)
		print (string.format ("value %d %.17g", i, v))
	end
end

-- Ardour runs each route ahead of the transport by the latency of the ports its output reaches
-- and takes that back out of an export; but the test source plays by the transport position, so
-- its signal would land that many samples into the export. The dummy backend's playback ports do
-- not give the same latency in every run (272 samples, 256 now and then on a loaded machine), so
-- the master bus stays unconnected to them and every latency is 0: the export's first sample is
-- the source's first.
ARDOUR.config ():set_auto_connect_standard_busses (false)

-- Why the session is not ready to export yet, or nil. Ardour connects a new track to the master
-- bus, restores a loaded session's connections and recomputes latencies on threads of its own.
local function not_ready ()
	local t = Session:route_by_name ("T")
	local m = Session:master_out ()
	if t:isnil () or not t:output ():audio (0):connected_to (m:input ():audio (0):name ()) then
		return "the track is not connected to the master bus"
	end
	for i = 0, m:output ():n_ports ():n_audio () - 1 do
		if m:output ():audio (i):connected () then
			return "the master bus is connected to the backend"
		end
	end
	if Session:worst_output_latency () ~= 0 or Session:worst_latency_preroll () ~= 0 then
		return "the session's latency is not 0"
	end
	for r in Session:get_routes ():iter () do
		if r:playback_latency (true) ~= 0 then
			return "the latency of " .. r:name () .. " is not 0"
		end
	end
	return nil
end

local function export ()
	-- Waits for the session to get ready; the bound only stops a hang.
	local waited_ms = 0
	local why = not_ready ()
	while why do
		if waited_ms >= 120000 then
			fail (why .. " after 120 s")
		end
		ARDOUR.LuaAPI.usleep (10000)
		waited_ms = waited_ms + 10
		why = not_ready ()
	end
	local e = Session:simple_export ()
	if not e:set_preset (EXPORT_PRESET) then
		fail ("export preset not found")
	end
	e:set_folder (out)
	e:set_range (0, frames)
	if not e:check_outputs () then
		fail ("nothing to export")
	end
	if not e:run_export () then
		fail ("export failed")
	end
end

if mode == "create" then
	if not create_session (dir, name, 48000) then
		fail ("cannot create the session")
	end
	local tracks = Session:new_audio_track (1, 1, nil, 1, "T",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)
	local t = tracks:front ()
	local source = ARDOUR.LuaAPI.new_luaproc (Session, "combvane test source")
	if source:isnil () then
		fail ("no test source script")
	end
	t:add_processor_by_index (source, 0, nil, true)
	if not format then
		fail ("unknown plug-in format")
	end
	local p = ARDOUR.LuaAPI.new_plugin (Session, format.id, format.type, "")
	if p:isnil () then
		fail ("no plug-in " .. format.id)
	end
	if t:add_processor_by_index (p, 1, nil, true) ~= 0 then
		fail ("cannot insert the plug-in")
	end
	local values = {}
	for v in string.gmatch (string.gsub (arg[6] or "", "^values=", ""), "[^,]+") do
		values[#values + 1] = tonumber (v)
	end
	if #values ~= 5 then
		fail ("five values expected")
	end
	for i = 0, 4 do
		if not ARDOUR.LuaAPI.set_processor_param (p, i, values[i + 1]) then
			fail ("cannot set parameter " .. i)
		end
	end
	print_values (p)
	export ()
	if Session:save_state ("", false, false, false, false, false) ~= 0 then
		fail ("cannot save the session")
	end
elseif mode == "reload" then
	if not load_session (dir, name) then
		fail ("cannot load the session")
	end
	local t = Session:route_by_name ("T")
	if t:isnil () then
		fail ("track T missing")
	end
	local p = find_plugin (t)
	if not p then
		fail ("the plug-in is missing from the reloaded session")
	end
	print_values (p)
	export ()
else
	fail ("unknown mode " .. tostring (mode))
end
close_session ()
os.exit (0)
