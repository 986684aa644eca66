-- Reopens a saved session in a fresh Ardour process, as a user reopening a project does, and
-- reads the strip's parameters through Ardour's own controls (which is what makes Ardour push its
-- copy of the values back into the plug-in):
--   ardour7-lua reopen-session.lua DIR SNAPSHOT SAVE
-- Prints "reopen-session: LABEL=VALUE" (normalised) for every input control of the strip on the
-- track "Strip", then, with SAVE "1", saves the snapshot again under its own name.
local dir, snapshot, save = arg[1], arg[2], arg[3]
assert(dir and snapshot and save, "usage: reopen-session.lua DIR SNAPSHOT SAVE")

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Silence")
assert(AudioEngine:set_sample_rate(48000) == 0, "sample rate")
assert(AudioEngine:start(false) == 0, "engine start")
assert(load_session(dir, snapshot), "could not load the session")
-- Let the engine run, as it does while a user looks at the reopened project.
sleep(2)

local route = Session:route_by_name("Strip")
assert(not route:isnil(), "no track called Strip")
local processor = route:nth_plugin(0)
assert(not processor:isnil(), "no plug-in on the track")
local plugin = processor:to_insert():plugin(0)
local n = 0
for i = 0, plugin:parameter_count() - 1 do
	if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
		local value = ARDOUR.LuaAPI.get_processor_param(processor, n, true)
		print(string.format("reopen-session: %s=%.6f", plugin:parameter_label(i), value))
		n = n + 1
	end
end
if save == "1" then
	sleep(1)
	Session:save_state(snapshot, false, false, false, false, false)
	print("reopen-session: saved " .. snapshot)
end
close_session()
