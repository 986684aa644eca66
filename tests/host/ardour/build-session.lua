-- Builds an Ardour session headless, with Ardour's own Lua API (run by ardour7-lua):
--   ardour7-lua build-session.lua DIR NAME PLUGIN SECONDS [SNAPSHOT ...]
-- A stereo track records SECONDS of the dummy backend's pink noise (so the track plays an ordinary
-- audio region, as in any project), the VST3 called PLUGIN is inserted at the top of the track, and
-- the session is saved. Each SNAPSHOT, "name|program|parameter=value|...", is then saved as a snapshot
-- of its own: the plug-in's program chosen as the host's preset (empty: none) and parameters, named
-- as the plug-in names them, set through the session's controls to the normalised value given. The
-- recorded files stay in DIR/interchange/NAME/audiofiles.
local dir, name, plugin_name, seconds = arg[1], arg[2], arg[3], tonumber(arg[4])
assert(dir and name and plugin_name and seconds, "usage: build-session.lua DIR NAME PLUGIN SECONDS [SNAPSHOT ...]")

local function fail(message)
	print("build-session: " .. message)
	close_session()
	quit()
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Pink Noise")
assert(AudioEngine:set_sample_rate(48000) == 0, "sample rate")
assert(AudioEngine:start(false) == 0, "engine start")
assert(create_session(dir, name, 48000), "could not create the session")

-- A region's own fades would shape its first and last samples; the comparison wants the file as it is.
Session:cfg():set_use_region_fades(false)
local tracks = Session:new_audio_track(2, 2, nil, 1, "Strip", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true)
local track = tracks:front()

track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(seconds)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record(false, false)
if track:playlist():region_list():size() ~= 1 then fail("recording made no region") end
Session:goto_start(false)

local processor = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, ARDOUR.PluginType.VST3, "")
if processor:isnil() then fail("no VST3 called '" .. plugin_name .. "'") end
track:add_processor_by_index(processor, 0, nil, true)
local insert = processor:to_insert()
local plugin = insert:plugin(0)
Session:save_state("", false, false, false, false, false)

local function split(text, separator)
	local parts = {}
	for part in string.gmatch(text, "([^" .. separator .. "]*)") do parts[#parts + 1] = part end
	return parts
end

local function control_index(label)
	local n = 0
	for i = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
			if plugin:parameter_label(i) == label then return n end
			n = n + 1
		end
	end
	return nil
end

for i = 5, #arg do
	local fields = split(arg[i], "|")
	local snapshot, program = fields[1], fields[2]
	if program ~= "" then
		local record = plugin:preset_by_label(program)
		if record == nil then fail("no program '" .. program .. "'") end
		if not plugin:load_preset(record) then fail("program '" .. program .. "' did not load") end
	end
	for f = 3, #fields do
		local label, value = string.match(fields[f], "^(.-)=(.*)$")
		local index = label and control_index(label)
		if index == nil then fail("no parameter '" .. tostring(label) .. "'") end
		if not ARDOUR.LuaAPI.set_processor_param(processor, index, tonumber(value)) then
			fail("could not set '" .. label .. "'")
		end
	end
	Session:save_state(snapshot, false, false, false, false, false)
	print("build-session: saved " .. snapshot)
end
close_session()
