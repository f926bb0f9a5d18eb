ardour {
	["type"]    = "dsp",
	name        = "combvane test source",
	category    = "Utility",
	license     = "MIT",
	author      = "combvane",
	description = [[Deterministic noise bursts and a tone, a function of the transport position only; silence while the transport stands.]]
}

function dsp_ioconfig ()
	return { { audio_in = 1, audio_out = 1 } }
end

local function value (pos)
	-- 32-bit integer hash of the sample position
	local x = (pos * 2654435761 + 12345) & 0xffffffff
	x = x ~ (x >> 15)
	x = (x * 2246822519) & 0xffffffff
	x = x ~ (x >> 13)
	local noise = (x / 4294967296.0) * 2.0 - 1.0
	local burst = math.exp (-(pos % 6000) / 400.0)
	return 0.4 * noise * burst + 0.2 * math.sin (pos * 0.013)
end

function dsp_run (ins, outs, n_samples)
	local a = {}
	if Session:transport_rolling () then
		local pos = Session:transport_sample ()
		for s = 1, n_samples do
			a[s] = value (pos + s - 1)
		end
	else
		for s = 1, n_samples do
			a[s] = 0
		end
	end
	outs[1]:set_table (a, n_samples)
end
